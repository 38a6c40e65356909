import type { AnimationSet } from '../../settings/animations';

// Themes that keep the default animations.
const set: AnimationSet = {};
export default set;
