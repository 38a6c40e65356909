// Timings that the style sheets define, read where the code animates in step with them.

/** The root's `--anim-speed-fast` in seconds (".12s" gives 0.12); 0 when it is no number. */
export function animSpeedFast(): number {
  const raw = getComputedStyle(document.documentElement).getPropertyValue('--anim-speed-fast');
  const seconds = Number(raw.trim().replace('s', ''));
  return Number.isFinite(seconds) ? seconds : 0;
}
