import type { AnimationEntry, AnimationKeyframe, AnimationSet } from '../../settings/animations';

// The shift is read from the root's `--format-translatey` each time a keyframe list is
// taken, so a change of the variable shows at the next play.
function shift(): string {
  const value = getComputedStyle(document.documentElement)
    .getPropertyValue('--format-translatey')
    .trim();
  return value === '' ? '.5rem' : value;
}

function hidden(): AnimationKeyframe {
  return { opacity: 0, transform: `translateY(${shift()})`, filter: 'blur(.5rem)' };
}

const shown: AnimationKeyframe = { opacity: 1, transform: 'translateY(0)', filter: 'blur(0)' };

const entry: AnimationEntry = {
  get entrance() {
    return [hidden(), shown];
  },
  get exit() {
    return [shown, hidden()];
  },
  timing: { duration: 150, easing: 'ease-in', fill: 'forwards' },
};

const set: AnimationSet = { formatButton: entry, fileDiv: entry };
export default set;
