// Replay page of one simulator run: reads the run embedded in the page,
// draws the arm and its cell with three.js and plays the recorded frames.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const data = JSON.parse(document.getElementById('corvena-replay-data').textContent);

// Typed arrays from the page's base64 fields (little-endian, as written).
function decode(base64, Type) {
  if (!base64) return new Type(0);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Type(bytes.buffer, 0, Math.floor(bytes.byteLength / Type.BYTES_PER_ELEMENT));
}

// Colours go to the screen as the simulator gives them, without conversion.
THREE.ColorManagement.enabled = false;

const frames = data.frames;
const frameCount = frames.count;
const jointCount = data.jointCount;
const placementCount = data.placementCount;
const poseFloats = data.poseFloats;
const frameNumbers = decode(frames.number, Int32Array);
const joints = decode(frames.joints, Float32Array);
const hand = decode(frames.hand, Float32Array);
const placements = decode(frames.placements, Float32Array);
const gripper = frames.gripper ? decode(frames.gripper, Float32Array) : null;

// The drawing frame mirrors robot y; the room is z-up. The root turns both
// into three.js's right-handed, y-up world.
const root = new THREE.Group();
root.matrixAutoUpdate = false;
root.matrix.copy(new THREE.Matrix4().makeRotationX(-Math.PI / 2).multiply(new THREE.Matrix4().makeScale(1, -1, 1)));

function rgb(c) {
  return new THREE.Color(c[0], c[1], c[2]);
}

// Each triangle wound counter-clockwise about its normals, so that the side
// three.js lights is the one they point to (mesh files wind either way).
function windAlongNormals(p, n) {
  for (let t = 0; t + 8 < p.length; t += 9) {
    const ux = p[t + 3] - p[t], uy = p[t + 4] - p[t + 1], uz = p[t + 5] - p[t + 2];
    const vx = p[t + 6] - p[t], vy = p[t + 7] - p[t + 1], vz = p[t + 8] - p[t + 2];
    const cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const nx = n[t] + n[t + 3] + n[t + 6], ny = n[t + 1] + n[t + 4] + n[t + 7], nz = n[t + 2] + n[t + 5] + n[t + 8];
    if (cx * nx + cy * ny + cz * nz >= 0) continue;
    for (const a of [p, n]) {
      for (let k = 0; k < 3; k++) {
        const x = a[t + 3 + k];
        a[t + 3 + k] = a[t + 6 + k];
        a[t + 6 + k] = x;
      }
    }
  }
}

function geometry(positions, normals) {
  const g = new THREE.BufferGeometry();
  const p = decode(positions, Float32Array);
  if (normals) {
    const n = decode(normals, Float32Array);
    windAlongNormals(p, n);
    g.setAttribute('position', new THREE.BufferAttribute(p, 3));
    g.setAttribute('normal', new THREE.BufferAttribute(n, 3));
  } else {
    g.setAttribute('position', new THREE.BufferAttribute(p, 3));
    g.computeVertexNormals();
  }
  return g;
}

// The simulator's lighting: the material's ambient share of the scene's
// global ambient is constant light (emissive here), the diffuse and specular
// parts come from the one point light.
const globalAmbient = 0.3;
function material(batch) {
  const c = batch.color;
  const diffuse = batch.diffuse ?? 0.8;
  const glow = (batch.emissive ?? 0) + globalAmbient * (batch.ambient ?? 0.6);
  const power = Math.max(batch.power ?? 5, 1);
  // three.js normalises Blinn-Phong highlights; this keeps their peak where the simulator has it.
  const specular = (batch.specular ?? 0) / (power / 8 + 0.25);
  return new THREE.MeshPhongMaterial({
    color: new THREE.Color(c[0] * diffuse, c[1] * diffuse, c[2] * diffuse),
    emissive: new THREE.Color(Math.min(c[0] * glow, 1), Math.min(c[1] * glow, 1), Math.min(c[2] * glow, 1)),
    specular: new THREE.Color(specular, specular, specular),
    shininess: power,
    transparent: c[3] < 1,
    opacity: c[3],
    side: THREE.DoubleSide,
  });
}

// Moving bodies: one group per placement index, posed every frame.
const bodies = [];
const fixedBodies = [];
for (let i = 0; i < placementCount; i++) {
  const g = new THREE.Group();
  g.matrixAutoUpdate = false;
  root.add(g);
  bodies.push(g);
}

for (const mesh of data.meshes) {
  const parent = mesh.placement >= 0 ? bodies[mesh.placement] : root;
  for (const batch of mesh.batches) {
    const m = new THREE.Mesh(geometry(batch.positions, batch.normals), material(batch));
    parent.add(m);
    if (mesh.placement < 0) fixedBodies.push(m);
  }
}

// Fixed cell objects: their pose is given once.
for (const object of data.objects ?? []) {
  const m = new THREE.Mesh(geometry(object.positions, object.normals),
    material({ color: [...object.color, 1], diffuse: 1, ambient: 1 }));
  m.matrixAutoUpdate = false;
  m.matrix.fromArray(object.pose).transpose();
  m.name = object.name;
  root.add(m);
}

// The room: floor and ceiling, walls, and the three axes, as in the simulator.
function room(scene) {
  const w = scene.roomHalfWidth, h = scene.roomHeight;
  const group = new THREE.Group();
  const quad = (corners, color) => {
    const p = [];
    for (const k of [0, 1, 2, 0, 2, 3]) p.push(...corners[k]);
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(new Float32Array(p), 3));
    // Pushed back a little, as in the simulator, so a cell object standing on
    // the floor is not lost in it.
    const material = new THREE.MeshBasicMaterial({
      color, side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 4,
    });
    group.add(new THREE.Mesh(g, material));
  };
  const floorCeiling = new THREE.Color(0, 100 / 255, 100 / 255);
  const xWalls = new THREE.Color(100 / 255, 0, 100 / 255);
  const yWalls = new THREE.Color(100 / 255, 100 / 255, 0);
  quad([[-w, -w, 0], [w, -w, 0], [w, w, 0], [-w, w, 0]], floorCeiling);
  quad([[-w, -w, h], [w, -w, h], [w, w, h], [-w, w, h]], floorCeiling);
  quad([[-w, -w, 0], [-w, w, 0], [-w, w, h], [-w, -w, h]], xWalls);
  quad([[w, -w, 0], [w, w, 0], [w, w, h], [w, -w, h]], xWalls);
  quad([[-w, w, 0], [w, w, 0], [w, w, h], [-w, w, h]], yWalls);
  quad([[-w, -w, 0], [w, -w, 0], [w, -w, h], [-w, -w, h]], yWalls);
  const l = scene.axisLength;
  const axes = [[[l, 0, 0], 0xff0000], [[0, -l, 0], 0x00ff00], [[0, 0, l], 0x0000ff]];
  for (const [end, color] of axes) {
    const g = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(0, 0, 1), new THREE.Vector3(end[0], end[1], end[2] + 1)]);
    group.add(new THREE.Line(g, new THREE.LineBasicMaterial({ color })));
  }
  return group;
}
root.add(room(data.scene));

// The hand tip's path over the last frames, as the simulator's trail.
const trailLength = 200;
const trailPositions = new Float32Array(trailLength * 3);
const trailGeometry = new THREE.BufferGeometry();
trailGeometry.setAttribute('position', new THREE.BufferAttribute(trailPositions, 3));
const trail = new THREE.Points(trailGeometry,
  new THREE.PointsMaterial({ color: 0xffff00, size: 4, sizeAttenuation: false }));
trail.frustumCulled = false;
trail.visible = data.scene.trail !== false;
root.add(trail);
function updateTrail(k) {
  const first = Math.max(0, k - trailLength + 1);
  let n = 0;
  for (let i = k; i >= first; i--, n++) {
    trailPositions[3 * n] = hand[6 * i];
    trailPositions[3 * n + 1] = -hand[6 * i + 1];  // robot frame to drawing frame
    trailPositions[3 * n + 2] = hand[6 * i + 2];
  }
  trailGeometry.setDrawRange(0, n);
  trailGeometry.attributes.position.needsUpdate = true;
}

const scene = new THREE.Scene();
scene.background = new THREE.Color(0, 0, 0);
scene.add(root);
root.updateMatrixWorld(true);

// Camera and light where the simulator starts them (drawing-frame spherical angles).
const view = document.getElementById('view');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
renderer.setPixelRatio(window.devicePixelRatio);
view.prepend(renderer.domElement);
const camera = new THREE.PerspectiveCamera(data.scene.fieldOfView ?? 60, 4 / 3, 10, 50000);
const s = data.scene;
const direction = [Math.cos(s.cameraElevation) * Math.cos(s.cameraAzimuth),
  Math.cos(s.cameraElevation) * Math.sin(s.cameraAzimuth), Math.sin(s.cameraElevation)];
const worldPoint = (p) => new THREE.Vector3(p[0], p[1], p[2]).applyMatrix4(root.matrixWorld);
camera.position.copy(worldPoint(direction.map((d) => d * s.cameraDistance)));
const target = worldPoint(s.cameraTarget);
// Attenuation 1 / (a0 + a1 d + a2 d^2) as the strongest of its terms that
// three.js offers (d^-decay); within the simulator's room the others are small.
function pointLight(scene) {
  const [a0, a1, a2] = scene.lightAttenuation ?? [0, 1e-6, 1e-7];
  const [decay, factor] = a2 > 0 ? [2, a2] : a1 > 0 ? [1, a1] : [0, a0 > 0 ? a0 : 1];
  // Phong divides its diffuse colour by pi; the simulator's does not.
  return new THREE.PointLight(0xffffff, Math.PI / factor, scene.lightRange ?? 0, decay);
}
const light = pointLight(s);
light.position.copy(worldPoint(direction.map((d) => d * s.lightDistance)));
scene.add(light);
const controls = new OrbitControls(camera, renderer.domElement);
controls.target.copy(target);
controls.update();

function resize() {
  const w = view.clientWidth, h = view.clientHeight;
  renderer.setSize(w, h, false);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
}
window.addEventListener('resize', resize);
resize();

// Playback state.
let current = 0;
let playing = false;
let speed = 1;
let position = 0;  // fractional frame index while playing

const scrub = document.getElementById('scrub');
const playButton = document.getElementById('play');
const frameLabel = document.getElementById('frameLabel');
const readout = document.getElementById('readout');
const eventLine = document.getElementById('events');
scrub.max = String(Math.max(frameCount - 1, 0));

// Placement i of frame k: translation, then a unit quaternion.
const unitScale = new THREE.Vector3(1, 1, 1);
function linkMatrix(k, i) {
  const o = (k * placementCount + i) * poseFloats;
  const p = placements;
  return new THREE.Matrix4().compose(new THREE.Vector3(p[o], p[o + 1], p[o + 2]),
    new THREE.Quaternion(p[o + 3], p[o + 4], p[o + 5], p[o + 6]), unitScale);
}

const units = data.jointUnits;
function formatReadout(k) {
  const lines = [];
  for (let j = 0; j < jointCount; j++) {
    lines.push(`J${j + 1} ${joints[k * jointCount + j].toFixed(3).padStart(10)} ${units[j]}`);
  }
  const h = Array.from(hand.subarray(k * 6, k * 6 + 6));
  lines.push(`X ${h[0].toFixed(3).padStart(10)} mm`, `Y ${h[1].toFixed(3).padStart(10)} mm`,
    `Z ${h[2].toFixed(3).padStart(10)} mm`);
  if (data.cartesian) {
    lines.push(`A ${h[3].toFixed(3).padStart(10)} deg`, `B ${h[4].toFixed(3).padStart(10)} deg`,
      `C ${h[5].toFixed(3).padStart(10)} deg`);
  }
  if (gripper) lines.push(`gripper ${gripper[k].toFixed(2)} mm`);
  return lines.join('\n');
}

// The latest refusal or alarm at or before frame index k, shown like the
// alarm lines; nothing once the alarms were cleared.
function eventText(k) {
  let text = '';
  for (const e of data.events) {
    if (e.index > k) break;
    text = e.kind === 'cleared' ? '' : e.text;
  }
  return text;
}

function show(k) {
  if (frameCount === 0) {
    frameLabel.textContent = 'no frames';
    renderer.render(scene, camera);
    return;
  }
  current = Math.min(Math.max(Math.round(k), 0), frameCount - 1);
  for (let i = 0; i < placementCount; i++) bodies[i].matrix.copy(linkMatrix(current, i));
  updateTrail(current);
  root.updateMatrixWorld(true);
  scrub.value = String(current);
  frameLabel.textContent = `frame ${frameNumbers[current]} (${current + 1}/${frameCount})  ${(frameNumbers[current] / data.frameRate).toFixed(3)} s`;
  readout.textContent = formatReadout(current);
  eventLine.textContent = eventText(current);
  cursor.style.left = `${frameCount > 1 ? (100 * current) / (frameCount - 1) : 0}%`;
  renderer.render(scene, camera);
}

// Timeline: motions as spans, refusals and alarms as ticks, text on hover.
const timeline = document.getElementById('timeline');
const tip = document.getElementById('tip');
const at = (index) => (frameCount > 1 ? (100 * index) / (frameCount - 1) : 0);
function mark(cls, left, width, text, index) {
  const el = document.createElement('div');
  el.className = `mark ${cls}`;
  el.style.left = `${left}%`;
  if (width !== null) el.style.width = `${Math.max(width, 0.2)}%`;
  el.dataset.text = text;
  el.title = text;
  el.addEventListener('mouseenter', (ev) => {
    tip.textContent = text;
    tip.style.display = 'block';
    tip.style.left = `${ev.clientX + 8}px`;
    tip.style.top = `${ev.clientY - 28}px`;
  });
  el.addEventListener('mouseleave', () => { tip.style.display = 'none'; });
  el.addEventListener('click', () => { pause(); show(index); });
  timeline.appendChild(el);
}
for (const m of data.motions) mark('motion', at(m.first), at(m.last) - at(m.first), m.text, m.first);
for (const e of data.events) {
  if (e.kind !== 'cleared') mark(e.kind, at(e.index), null, `${e.kind}: ${e.text}`, e.index);
}
const cursor = document.createElement('div');
cursor.className = 'mark cursor';
timeline.appendChild(cursor);

function pause() {
  playing = false;
  playButton.textContent = 'Play';
}
function play() {
  if (frameCount === 0) return;
  if (current >= frameCount - 1) show(0);
  position = current;
  playing = true;
  playButton.textContent = 'Pause';
}

playButton.addEventListener('click', () => (playing ? pause() : play()));
document.getElementById('step').addEventListener('click', () => { pause(); show(current + 1); });
document.getElementById('back').addEventListener('click', () => { pause(); show(current - 1); });
scrub.addEventListener('input', () => { pause(); show(Number(scrub.value)); });
document.getElementById('speed').addEventListener('change', (ev) => { speed = Number(ev.target.value); });
window.addEventListener('keydown', (ev) => {
  if (ev.target instanceof HTMLSelectElement) return;
  if (ev.key === ' ') { ev.preventDefault(); playing ? pause() : play(); }
  if (ev.key === 'ArrowRight') { pause(); show(current + 1); }
  if (ev.key === 'ArrowLeft') { pause(); show(current - 1); }
});
controls.addEventListener('change', () => renderer.render(scene, camera));

let last = null;
function tick(now) {
  if (playing && last !== null) {
    position += ((now - last) / 1000) * data.frameRate * speed;
    if (position >= frameCount - 1) {
      show(frameCount - 1);
      pause();
    } else if (Math.round(position) !== current) {
      show(position);
    }
  }
  last = now;
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
show(0);

// Script interface for tests and tools.
window.corvenaReplay = {
  frameCount,
  linkCount: data.linkCount,
  get frame() { return current; },
  get playing() { return playing; },
  seek(k) { pause(); show(k); return current; },
  play,
  pause,
  setSpeed(x) { speed = Number(x); },
  // Row-major 4 x 4 poses (drawing frame, mm) of the links in the frame shown.
  linkPoses() {
    const out = [];
    for (let i = 0; i < data.linkCount; i++) {
      const m = linkMatrix(current, i).transpose().toArray();
      out.push(m);
    }
    return out;
  },
  joints() { return Array.from(joints.subarray(current * jointCount, (current + 1) * jointCount)); },
  // Shows or hides the arm and the bodies it moves (to tell them from the room).
  setBodiesVisible(visible) {
    for (const b of bodies) b.visible = visible;
    for (const m of fixedBodies) m.visible = visible;
    renderer.render(scene, camera);
  },
  hand() { return Array.from(hand.subarray(current * 6, current * 6 + 6)); },
  frameNumber() { return frameCount ? frameNumbers[current] : -1; },
  events: data.events,
  motions: data.motions,
  ready: true,
};
