import { requireTeamSession } from '../shared/team-auth.js';

requireTeamSession('../login/');
document.getElementById('address').textContent = location.pathname + location.search + location.hash;
