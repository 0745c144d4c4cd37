import { requireTeamSession } from '../../../shared/team-auth.js';

requireTeamSession('../../../login/');
document.getElementById('address').textContent = location.pathname + location.search + location.hash;
// Back to the launcher with the driver and truck, so it resumes at the route step.
const here = new URLSearchParams(location.search);
const back = new URLSearchParams();
for (const key of ['driver', 'truck']) if (here.get(key)) back.set(key, here.get(key));
document.getElementById('back').href = '../../../' + (back.toString() ? '?' + back.toString() : '');
