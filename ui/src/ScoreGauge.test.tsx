// @vitest-environment jsdom
import { expect, test } from "vitest";
import { ScoreGauge } from "./ScoreGauge";
import { mount } from "./testing";

function gauge(score: number, size?: number) {
  const page = mount(<ScoreGauge score={score} label="Actual" {...(size === undefined ? {} : { size })} />);
  const [track, value] = [...page.container.querySelectorAll("circle")];
  const dash = value!.getAttribute("stroke-dasharray")!.split(" ").map(Number);
  const result = {
    text: page.container.textContent,
    svg_size: page.container.querySelector("svg")!.getAttribute("width"),
    r: Number(value!.getAttribute("r")),
    width: Number(value!.getAttribute("stroke-width")),
    track_color: track!.getAttribute("stroke"),
    color: value!.getAttribute("stroke"),
    dash,
  };
  page.unmount();
  return result;
}

test("geometry of the default 110 px gauge", () => {
  const g = gauge(50);
  expect(g.svg_size).toBe("110");
  expect(g.width).toBeCloseTo(6.6);
  expect(g.r).toBeCloseTo((110 - 6.6) / 2 - 2);
  expect(g.track_color).toBe("#21262d");
});

test.each<[number, number, string, string]>([
  [120, 1, "#00FF88", "120/100Actual"],
  [80, 0.8, "#00FF88", "80/100Actual"],
  [54, 0.54, "#f85149", "54/100Actual"],
  [-5, 0, "#f85149", "-5/100Actual"],
])("score %i fills %f of the ring in %s and reads as given", (score, fraction, color, text) => {
  const g = gauge(score, 100);
  const c = 2 * Math.PI * g.r;
  expect(g.dash[0]).toBeCloseTo(c * fraction);
  expect(g.dash[1]).toBeCloseTo(c * (1 - fraction));
  expect(g.color).toBe(color);
  expect(g.text).toBe(text);
});
