// Where the picture sits inside the <video> element, and how a pointer
// position maps onto the host's display.

// The rectangle (relative to the element) that a video of videoW x videoH
// occupies in an element of elementW x elementH with object-fit: contain:
// scaled to fit, aspect kept, centred, with bars on two sides.
export function contentRect(elementW, elementH, videoW, videoH) {
  if (!(elementW > 0 && elementH > 0)) return { x: 0, y: 0, w: 0, h: 0 };
  if (!(videoW > 0 && videoH > 0)) return { x: 0, y: 0, w: elementW, h: elementH };
  // The constrained side fills the element exactly; the other one is scaled.
  if (elementW * videoH <= elementH * videoW) {
    const h = (elementW * videoH) / videoW;
    return { x: 0, y: (elementH - h) / 2, w: elementW, h };
  }
  const w = (elementH * videoW) / videoH;
  return { x: (elementW - w) / 2, y: 0, w, h: elementH };
}

// Normalised coordinates (0 = left/top edge, 1 = right/bottom edge of the
// host's display) of a point given relative to the element. Points on the bars
// are clamped to the nearest edge; `inside` says whether the point was on the
// picture itself.
export function normalisedPoint(px, py, elementW, elementH, videoW, videoH) {
  const r = contentRect(elementW, elementH, videoW, videoH);
  if (r.w <= 0 || r.h <= 0) return null;
  const nx = (px - r.x) / r.w;
  const ny = (py - r.y) / r.h;
  const inside = nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1;
  return { x: clamp01(nx), y: clamp01(ny), inside };
}

function clamp01(v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Wheel deltas in pixels, whatever unit the browser reported them in.
export function wheelPixels(event, pageHeight) {
  const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? pageHeight || 800 : 1;
  return { dx: event.deltaX * unit, dy: event.deltaY * unit };
}
