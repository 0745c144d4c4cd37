// The page's one in-memory model, shared by its feature modules.
import { parseRouteParams } from '../../../shared/driver-route.js';
import { createLegTracker } from '../../../shared/leg-progress.js';

export const params = parseRouteParams(location.search);
export const IS_SIMULATION = params.isSimulation;
export const IS_CAPTURE = params.isCapture;
export const CAPTURE_FROM_DRIVER = params.captureFromDriver;

export const state = {
  activeRouteNumber: null,
  loadedRouteName: '',
  loadedRouteNotes: '',
  routeStarted: false,
  currentStopIndex: 0,
  servicedStopIds: new Set(),
  routeData: null,
  tileBbox: null,
  userLatLng: null,
  heading: null,
  waypoints: [],
  displayList: [],
  loadedStopOrder: [],
  popupShown: false,
  autoDriveRunning: false,
};

export const legTracker = createLegTracker();

export const $ = (id) => document.getElementById(id);
