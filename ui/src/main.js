import './app.css';
import { start } from './lib/start.js';

export default start(document.getElementById('app'), location.hash);
