// Opens a replay page from file:// in headless Chromium and reports what it
// shows, one fact a line, for the tests to compare with the run:
//   frames COUNT
//   error TEXT                       (console errors and uncaught exceptions)
//   frame INDEX NUMBER J1 ... Jn     (for each frame asked for, after seek)
//   pose INDEX LINK M00 ... M33      (row-major, drawing frame, mm)
//   motion FIRST LAST TEXT
//   event INDEX KIND TEXT
//   opened SECONDS                   (from navigation until the page is ready)
//   played RATE FRAMES               (--play: animation frames a second, frames advanced)
// With --shots DIR it saves DIR/arm.png (the first frame asked for) and
// DIR/room.png (the same view with the arm hidden).
//
// usage: node check-page.mjs PAGE.html [--frames K,K,...] [--shots DIR] [--play SECONDS]
import { chromium } from 'playwright-core';
import { accessSync, constants } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';

function usage(message) {
  if (message) console.error(message);
  console.error('usage: node check-page.mjs PAGE.html [--frames K,K,...] [--shots DIR] [--play SECONDS]');
  process.exit(2);
}

const args = process.argv.slice(2);
if (args.includes('--help')) usage();
const page = args.shift();
if (!page) usage('no page given');
let frames = [];
let shots = null;
let play = 0;
while (args.length) {
  const a = args.shift();
  if (a === '--frames') frames = (args.shift() ?? '').split(',').filter((s) => s !== '').map(Number);
  else if (a === '--shots') shots = args.shift();
  else if (a === '--play') play = Number(args.shift());
  else usage(`unknown argument ${a}`);
}

// Chromium: CORVENA_CHROMIUM, else the first browser of these names on PATH.
function findChromium() {
  if (process.env.CORVENA_CHROMIUM) return process.env.CORVENA_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome-stable', 'google-chrome']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  return null;
}

const executablePath = findChromium();
if (!executablePath) {
  console.error('no Chromium found: install chromium or set CORVENA_CHROMIUM');
  process.exit(3);
}

const out = [];
const line = (...words) => out.push(words.join(' '));
const oneLine = (text) => String(text).replace(/\s+/g, ' ').trim();

// WebGL without a GPU: SwiftShader.
const browser = await chromium.launch({ executablePath, args: ['--enable-unsafe-swiftshader', '--use-angle=swiftshader'] });
try {
  const tab = await browser.newPage({ viewport: { width: 800, height: 600 } });
  tab.on('console', (m) => { if (m.type() === 'error') line('error', oneLine(m.text())); });
  tab.on('pageerror', (e) => line('error', oneLine(e.message)));
  // Nothing may be fetched from anywhere: the page must be whole.
  await tab.route((url) => !url.href.startsWith('file:') && !url.href.startsWith('data:'), (route) => {
    line('error', `fetched ${oneLine(route.request().url())}`);
    return route.abort();
  });
  const started = Date.now();
  await tab.goto(`file://${resolve(page)}`);
  await tab.waitForFunction(() => window.corvenaReplay?.ready === true, null, { timeout: 120000 });
  line('opened', ((Date.now() - started) / 1000).toFixed(3));

  const info = await tab.evaluate(() => ({
    frameCount: window.corvenaReplay.frameCount,
    motions: window.corvenaReplay.motions,
    events: window.corvenaReplay.events,
  }));
  line('frames', info.frameCount);
  for (const m of info.motions) line('motion', m.first, m.last, oneLine(m.text));
  for (const e of info.events) line('event', e.index, e.kind, oneLine(e.text));

  for (const k of frames) {
    const shown = await tab.evaluate((k) => {
      const r = window.corvenaReplay;
      const index = r.seek(k);
      return { index, number: r.frameNumber(), joints: r.joints(), poses: r.linkPoses() };
    }, k);
    line('frame', shown.index, shown.number, ...shown.joints);
    shown.poses.forEach((p, i) => line('pose', shown.index, i, ...p));
  }

  if (shots && frames.length) {
    await tab.evaluate((k) => window.corvenaReplay.seek(k), frames[0]);
    const canvas = tab.locator('canvas');
    await canvas.screenshot({ path: join(shots, 'arm.png') });
    await tab.evaluate(() => window.corvenaReplay.setBodiesVisible(false));
    await canvas.screenshot({ path: join(shots, 'room.png') });
    await tab.evaluate(() => window.corvenaReplay.setBodiesVisible(true));
  }

  if (play > 0) {
    // Animation frames per second while playing at 1x, and the frames shown.
    const [rate, advanced] = await tab.evaluate((seconds) => new Promise((done) => {
      const r = window.corvenaReplay;
      r.seek(0);
      r.play();
      let ticks = 0;
      const t0 = performance.now();
      const tick = () => {
        ticks++;
        if (performance.now() - t0 < seconds * 1000) {
          requestAnimationFrame(tick);
        } else {
          const shown = r.frame;
          r.pause();
          done([ticks / ((performance.now() - t0) / 1000), shown]);
        }
      };
      requestAnimationFrame(tick);
    }), play);
    line('played', rate.toFixed(1), advanced);
  }
} finally {
  await browser.close();
}
console.log(out.join('\n'));
