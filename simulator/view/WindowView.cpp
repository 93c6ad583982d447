// SDL2 window with an OpenGL 3.3 core context drawing the scene: room, axis
// lines, lit arm meshes and work cell objects, hand-tip trail, read-out panels
// and alarm lines.
// Frames are rendered into an offscreen framebuffer that is then shown, so the
// last frame can always be read back for a snapshot.
#include "WindowView.h"

#include "GlFunctions.h"
#include "KeyInput.h"
#include "MqoLoader.h"
#include "PngFile.h"
#include "SceneMath.h"
#include "Text.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvena {
namespace {

// One point light with attenuation 1 / (a0 + a1 d + a2 d^2) within its range,
// evaluated per vertex (Gouraud) and lighting both sides of every surface.
const char* const kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormal;
uniform mat4 uViewProj;
uniform vec3 uEye;
uniform vec3 uLight;
uniform vec3 uAtten;
uniform float uRange;
uniform vec4 uDiffuse;
uniform vec3 uAmbient;
uniform vec3 uEmissive;
uniform vec3 uSpecular;
uniform float uPower;
out vec4 vColor;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  gl_Position = uViewProj * w;
  vec3 n = normalize(uNormal * aNormal);
  vec3 v = normalize(uEye - w.xyz);
  if (dot(n, v) < 0.0) n = -n;
  vec3 toLight = uLight - w.xyz;
  float d = length(toLight);
  vec3 l = toLight / max(d, 1e-6);
  float att = 0.0;
  if (d <= uRange) att = 1.0 / max(uAtten.x + uAtten.y * d + uAtten.z * d * d, 1e-6);
  float ndl = max(dot(n, l), 0.0);
  float spec = 0.0;
  if (ndl > 0.0) spec = pow(max(dot(n, normalize(l + v)), 0.0), max(uPower, 1.0));
  vec3 c = uEmissive + uAmbient + att * (uDiffuse.rgb * ndl + uSpecular * spec);
  vColor = vec4(clamp(c, 0.0, 1.0), uDiffuse.a);
}
)";

const char* const kLitFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// Room and axis vertices are already in GL world coordinates, so this program needs no model
// matrix.
const char* const kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aColor;
uniform mat4 uViewProj;
out vec3 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* const kFlatFragment = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// Maps pixels with the origin at the top left to clip space: (0, 0) becomes (-1, 1), (320, 240)
// the centre and (640, 480) becomes (1, -1). The divisors are half of kScreenWidth and
// kScreenHeight and must change with them.
const char* const kOverlayVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos.x / 320.0 - 1.0, 1.0 - aPos.y / 240.0, 0.0, 1.0);
}
)";

// The atlas holds coverage in its red channel, which scales the alpha. Boxes point at a white
// texel and so keep their full alpha.
const char* const kOverlayFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uAtlas;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, vColor.a * texture(uAtlas, vUv).r); }
)";

// Scales the ambient share of every lit material, in setMaterial and again for the trail.
constexpr float kGlobalAmbient = 0.3f;
// The colour of the object a refused motion would have hit.
constexpr std::array<float, 4> kHitColor{1, 0, 0, 1};
// Pixel height of the alarm lines; panel lines take theirs from the frame.
constexpr int kAlarmTextSize = 30;

// Eight packed floats; initGl describes this layout to GL as 2 + 2 + 4 components, so the order
// here must match it.
struct OverlayVertex {
  float x, y, u, v, r, g, b, a;
};

// One struct serves all three programs. A uniform that a program lacks stays at -1, a location GL
// ignores when it is set.
struct Program {
  GLuint id = 0;
  GLint viewProj = -1, model = -1, normal = -1, eye = -1, light = -1, atten = -1, range = -1;
  GLint diffuse = -1, ambient = -1, emissive = -1, specular = -1, power = -1, atlas = -1;
};

// Holds plain GL names without a destructor: close() deletes them while the context still exists.
// Batches are ranges of the index list, each with an index into materials. A negative placement
// means the mesh stands fixed in the drawing frame.
struct GpuMesh {
  bool loaded = false;
  int placement = -1;
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<MeshBatch> batches;
  std::vector<MqoMaterial> materials;
};

// True on the first call for a flag, false afterwards.
bool noteOnce(bool& flag) {
  const bool first = !flag;
  flag = true;
  return first;
}
// Shared by all views of the process, so opening another one does not repeat the font message.
bool gFontNoteGiven = false;

const char* const kNoDisplay =
    "cannot open a display (no X11 or Wayland display; set DISPLAY, or use --offscreen or --headless)";

bool hasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// A Wayland display can be reached: WAYLAND_DISPLAY names a socket path, or a
// socket in a usable XDG_RUNTIME_DIR (the library's default name included).
bool waylandReachable() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  // An absolute path is accepted without looking whether the socket exists.
  if (display && display[0] == '/') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  // With XDG_RUNTIME_DIR=/run/user/1000 and no display name this checks /run/user/1000/wayland-0.
  const std::string socket = std::string(runtime) + "/" + (display && *display ? display : "wayland-0");
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Owns the SDL window, the GL context and everything created in it. open() must succeed before
// present() draws; then readKeys() drains the events and present() renders into fbo_ and shows it.
// Exposure events only set showAgain_, which the next present() acts on. close() undoes any stage
// of open(), so failing steps rely on it for their clean-up.
class GlWindowView final : public View {
 public:
  explicit GlWindowView(const WindowViewOptions& options) : options_(options) {}
  ~GlWindowView() override { close(); }

  bool open(const SceneConstants& scene, std::string* error) override;
  void readKeys(KeyState& keys) override;
  void present(const FrameContent& frame) override;
  bool saveSnapshot(const std::string& path) override;
  bool readPixels(std::vector<std::uint8_t>& rgba) override;
  void setTitle(const std::string& title) override {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
  }
  void close() override;

 private:
  // `what` is a finished string by the time close() runs, so SDL_GetError() text in it is not lost
  // to the SDL calls made there.
  bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    close();
    return false;
  }
  bool initGl(std::string* error);
  bool buildProgram(Program& p, const char* vs, const char* fs, std::string* error);
  GLuint compile(GLenum type, const char* src, std::string* error);
  void loadMeshes();
  void loadObjects();
  GpuMesh upload(const std::vector<LitVertex>& corners);
  void setMaterial(const MqoMaterial& material);
  void loadFont();
  void drawOverlay(const FrameContent& frame);
  void showFramebuffer();
  void addBox(const Box& b, float r, float g, float bl, float a);
  void addText(const std::string& utf8, int x, int y, int size, float r, float g, float b);

  WindowViewOptions options_;
  // A copy of what open() received; drawing reads room, light and mesh data from it later.
  SceneConstants scene_;
  bool sdlStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GlFunctions gl_;
  // Set once the GL entry points are loaded; no call through gl_ may happen before that.
  bool glReady_ = false;
  KeyLatch keys_;

  GLuint fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
  Program lit_, flat_, overlay_;
  GLuint roomVao_ = 0, roomVbo_ = 0, axisVao_ = 0, axisVbo_ = 0;
  GLsizei roomCount_ = 0, axisCount_ = 0;
  GLuint trailVao_ = 0, trailVbo_ = 0, trailEbo_ = 0;
  // sphere_ is the template around the origin; trailVertices_ is refilled with its moved copies
  // for each frame that draws the trail.
  std::vector<LitVertex> sphere_, trailVertices_;
  GLsizei sphereIndexCount_ = 0;
  GLuint overlayVao_ = 0, overlayVbo_ = 0;
  GLuint atlasTex_ = 0;
  std::vector<GpuMesh> meshes_;
  std::vector<GpuMesh> objects_;  // the work cell's, one material each

  GlyphAtlas atlas_;
  // Scratch lists, cleared before use and kept as members so their memory is reused from frame to
  // frame.
  std::vector<OverlayVertex> overlay_verts_;
  std::vector<GlyphQuad> quads_;
  // Says that fbo_ holds a complete picture; snapshots and the skipping of equal frames depend on
  // it.
  bool hasFrame_ = false;
  FrameContent shown_;      // the frame in the framebuffer
  bool showAgain_ = false;  // the window lost its picture (exposed, resized): show the framebuffer again
};

// Returns 0 on failure, with the driver's log in `error`.
GLuint GlWindowView::compile(GLenum type, const char* src, std::string* error) {
  GLuint s = gl_.CreateShader(type);
  gl_.ShaderSource(s, 1, &src, nullptr);
  gl_.CompileShader(s);
  GLint ok = 0;
  gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // Zero-filled and passed one byte short, so the log is terminated whatever its length.
    char log[1024] = {0};
    gl_.GetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    if (error) *error = std::string("shader does not compile: ") + log;
    gl_.DeleteShader(s);
    return 0;
  }
  return s;
}

// When linking fails, p.id stays set and close() deletes the program.
bool GlWindowView::buildProgram(Program& p, const char* vs, const char* fs, std::string* error) {
  GLuint v = compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return false;
  GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    gl_.DeleteShader(v);
    return false;
  }
  p.id = gl_.CreateProgram();
  gl_.AttachShader(p.id, v);
  gl_.AttachShader(p.id, f);
  gl_.LinkProgram(p.id);
  // GL keeps a deleted shader alive while it is attached, so these go away together with the
  // program.
  gl_.DeleteShader(v);
  gl_.DeleteShader(f);
  GLint ok = 0;
  gl_.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    gl_.GetProgramInfoLog(p.id, sizeof log - 1, nullptr, log);
    if (error) *error = std::string("shader program does not link: ") + log;
    return false;
  }
  // Unknown names give -1, so the same list can be asked of all three programs.
  auto loc = [&](const char* n) { return gl_.GetUniformLocation(p.id, n); };
  p.viewProj = loc("uViewProj");
  p.model = loc("uModel");
  p.normal = loc("uNormal");
  p.eye = loc("uEye");
  p.light = loc("uLight");
  p.atten = loc("uAtten");
  p.range = loc("uRange");
  p.diffuse = loc("uDiffuse");
  p.ambient = loc("uAmbient");
  p.emissive = loc("uEmissive");
  p.specular = loc("uSpecular");
  p.power = loc("uPower");
  p.atlas = loc("uAtlas");
  return true;
}

bool GlWindowView::open(const SceneConstants& scene, std::string* error) {
  if (window_) return fail(error, "the view is already open");
  // Stored before initGl and the loaders run, since they read the member and not the parameter.
  scene_ = scene;
  // Hints have to be in place before the video subsystem starts. This one keeps SDL from catching
  // SIGINT and SIGTERM and turning them into quit events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (options_.offscreen) {
    // Override priority is needed to win over an SDL_VIDEODRIVER set in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  } else if (!hasEnv("SDL_VIDEODRIVER")) {
    // Only the drivers that can reach a display are tried, so a missing
    // display is reported as such and not after a Wayland library's
    // complaint about XDG_RUNTIME_DIR.
    const bool x11 = hasEnv("DISPLAY");
    const bool wayland = waylandReachable();
    if (!x11 && !wayland) return fail(error, kNoDisplay);
    // Without a reachable Wayland socket SDL is held to X11; with one, SDL chooses by itself.
    if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(error, std::string("cannot open a display: ") + SDL_GetError());
  // From here on close() has to shut the subsystem down again, also when a later step of open()
  // fails.
  sdlStarted_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string drv = driver ? driver : "";
  // SDL can start with a driver that shows nothing. Unless offscreen was asked for, that counts as
  // having no display.
  if (!options_.offscreen && (drv == "offscreen" || drv == "dummy" || drv == "evdev" || drv.empty()))
    return fail(error, kNoDisplay);

  // The attributes apply to windows and contexts created afterwards, so they must come before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // The window needs no depth buffer: the scene is drawn into fbo_, which has its own, and only
  // colour is copied over.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  window_ = SDL_CreateWindow(scene.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kScreenWidth,
                             kScreenHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window_) return fail(error, std::string("cannot create the window: ") + SDL_GetError());
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) return fail(error, std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(0);  // the program paces its frames itself
  // initGl has already written its message, so close() is called directly and not through fail().
  if (!initGl(error)) {
    close();
    return false;
  }
  // A missing mesh or font does not fail open(); it is reported on stderr and left out of the
  // picture. All three need the context that initGl checked.
  loadMeshes();
  loadObjects();
  loadFont();
  return true;
}

// Creates all GL objects that do not depend on mesh files or objects. On failure it returns at
// once, leaving what exists so far to close().
bool GlWindowView::initGl(std::string* error) {
  const char* missing = nullptr;
  if (!gl_.load(&SDL_GL_GetProcAddress, &missing)) {
    if (error) *error = std::string("OpenGL entry point missing: ") + (missing ? missing : "?");
    return false;
  }
  // Set directly after loading, so that close() can delete objects when a later step fails.
  glReady_ = true;
  GLint major = 0, minor = 0;
  gl_.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl_.GetIntegerv(GL_MINOR_VERSION, &minor);
  // 3.3 gives 33 and 4.6 gives 46, while 3.2 gives 32 and is refused.
  if (major * 10 + minor < 33) {
    if (error) *error = "OpenGL 3.3 is not available (got " + std::to_string(major) + "." + std::to_string(minor) + ")";
    return false;
  }

  // Colour and depth live in renderbuffers of fixed size, so the picture stays 640 x 480 whatever
  // the window's drawable measures.
  gl_.GenFramebuffers(1, &fbo_);
  gl_.GenRenderbuffers(1, &colorRb_);
  gl_.GenRenderbuffers(1, &depthRb_);
  gl_.BindRenderbuffer(GL_RENDERBUFFER, colorRb_);
  gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kScreenWidth, kScreenHeight);
  gl_.BindRenderbuffer(GL_RENDERBUFFER, depthRb_);
  gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kScreenWidth, kScreenHeight);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
  gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
  gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (error) *error = "the offscreen framebuffer is incomplete";
    return false;
  }

  if (!buildProgram(lit_, kLitVertex, kLitFragment, error) || !buildProgram(flat_, kFlatVertex, kFlatFragment, error) ||
      !buildProgram(overlay_, kOverlayVertex, kOverlayFragment, error))
    return false;

  // Uploads vertices that do not change and records their layout in a vertex array; returns the
  // vertex count for glDrawArrays.
  auto flatBuffer = [&](const std::vector<ColoredVertex>& v, GLuint& vao, GLuint& vbo) {
    gl_.GenVertexArrays(1, &vao);
    gl_.GenBuffers(1, &vbo);
    gl_.BindVertexArray(vao);
    gl_.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(ColoredVertex)), v.data(),
                   GL_STATIC_DRAW);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ColoredVertex), nullptr);
    gl_.EnableVertexAttribArray(1);
    gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(ColoredVertex),
                            reinterpret_cast<void*>(offsetof(ColoredVertex, color)));
    return static_cast<GLsizei>(v.size());
  };
  roomCount_ = flatBuffer(roomTriangles(scene_.roomHalfWidth, scene_.roomHeight), roomVao_, roomVbo_);
  axisCount_ = flatBuffer(axisLines(scene_.axisLength), axisVao_, axisVbo_);

  // The trail: one draw of up to 200 sphere copies, positioned on the CPU.
  const IndexedTriangles sphere = indexTriangles(sphereTriangles(2.0f, 6, 4));
  sphere_ = sphere.vertices;
  sphereIndexCount_ = static_cast<GLsizei>(sphere.indices.size());
  std::vector<std::uint32_t> trailIndices;
  trailIndices.reserve(sphere.indices.size() * kTrailLength);
  // Copy k refers to its own block of vertices: with n vertices per sphere, index 5 of copy 2
  // becomes 2n + 5. The indices are fixed, so a frame replaces vertices only.
  for (int k = 0; k < kTrailLength; ++k)
    for (std::uint32_t i : sphere.indices) trailIndices.push_back(i + static_cast<std::uint32_t>(k * sphere_.size()));
  gl_.GenVertexArrays(1, &trailVao_);
  gl_.GenBuffers(1, &trailEbo_);
  gl_.GenBuffers(1, &trailVbo_);
  gl_.BindVertexArray(trailVao_);
  // The element buffer binding is stored in the vertex array, so trailVao_ must be bound first.
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, trailEbo_);
  gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(trailIndices.size() * sizeof(std::uint32_t)),
                 trailIndices.data(), GL_STATIC_DRAW);
  gl_.BindBuffer(GL_ARRAY_BUFFER, trailVbo_);
  // Only reserves room for the full trail; present() fills in the part it needs.
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sphere_.size() * kTrailLength * sizeof(LitVertex)), nullptr,
                 GL_STREAM_DRAW);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex), nullptr);
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          reinterpret_cast<void*>(offsetof(LitVertex, normal)));

  // The overlay buffer gets its storage in drawOverlay, as the number of vertices differs from
  // frame to frame.
  gl_.GenVertexArrays(1, &overlayVao_);
  gl_.GenBuffers(1, &overlayVbo_);
  gl_.BindVertexArray(overlayVao_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex), nullptr);
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, u)));
  gl_.EnableVertexAttribArray(2);
  gl_.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, r)));

  gl_.GenTextures(1, &atlasTex_);
  gl_.BindTexture(GL_TEXTURE_2D, atlasTex_);
  // Glyph quads lie on whole pixels at one texel per pixel, so nearest sampling returns the
  // rasterised coverage unblurred.
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl_.BindVertexArray(0);
  // GL keeps an error until it is asked for, so this one check covers the calls above it.
  if (gl_.GetError() != GL_NO_ERROR) {
    if (error) *error = "OpenGL set-up failed";
    return false;
  }
  return true;
}

// Adds one entry for each slot, even when its file cannot be loaded; such an entry keeps loaded ==
// false and present() passes over it.
void GlWindowView::loadMeshes() {
  meshes_.clear();
  for (const MeshSlot& slot : scene_.meshes) {
    GpuMesh m;
    m.placement = slot.placement;
    MeshData data;
    std::string why;
    if (!loadMqoFile(slot.file, data, &why)) {
      std::fprintf(stderr, "mesh %s left out: %s\n", slot.file.c_str(), why.c_str());
    } else {
      std::vector<LitVertex> corners(data.vertices.size());
      for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = {data.vertices[i].position, data.vertices[i].normal};
      m = upload(corners);
      // upload() returned a fresh GpuMesh, so the placement set above has to be set again.
      m.placement = slot.placement;
      m.batches = data.batches;  // ranges of triangle corners: the same in the index list
      m.materials = data.materials;
    }
    meshes_.push_back(std::move(m));
  }
}

// Merges equal corners and uploads vertices and indices. The caller must add batches and
// materials, and for arm meshes the placement, before the mesh can be drawn.
GpuMesh GlWindowView::upload(const std::vector<LitVertex>& corners) {
  GpuMesh m;
  m.loaded = true;
  const IndexedTriangles mesh = indexTriangles(corners);
  gl_.GenVertexArrays(1, &m.vao);
  gl_.GenBuffers(1, &m.vbo);
  gl_.GenBuffers(1, &m.ebo);
  gl_.BindVertexArray(m.vao);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
  gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
  gl_.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(LitVertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex), nullptr);
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LitVertex),
                          reinterpret_cast<void*>(offsetof(LitVertex, normal)));
  // Unbinding keeps later element buffer binds from altering this mesh's vertex array.
  gl_.BindVertexArray(0);
  return m;
}

void GlWindowView::loadObjects() {
  objects_.clear();
  for (const SceneObject& o : scene_.objects) {
    // Flat faces: each corner takes its triangle's normal.
    std::vector<LitVertex> corners;
    corners.reserve(o.triangles.size());
    // Corners left over at the end are dropped: 7 corners give two triangles and the seventh is
    // ignored.
    for (std::size_t i = 0; i + 2 < o.triangles.size(); i += 3) {
      const Vec3f a = o.triangles[i], b = o.triangles[i + 1], c = o.triangles[i + 2];
      // The sign depends on the winding, but the vertex shader turns normals towards the eye, so
      // either winding is lit alike.
      const Vec3f n = normalized(cross(b - a, c - a));
      for (const Vec3f& p : {a, b, c}) corners.push_back({p, n});
    }
    GpuMesh m = upload(corners);
    MqoMaterial material;
    // Colour channels go from 0..255 to 0..1: 51 becomes 0.2. Alpha 1 keeps objects opaque.
    material.color = {o.color.r / 255.0f, o.color.g / 255.0f, o.color.b / 255.0f, 1};
    m.materials = {material};
    // A single batch with material 0 covers all corners; present() relies on that when it draws
    // objects.
    m.batches = {MeshBatch{0, 0, corners.size()}};
    objects_.push_back(std::move(m));
  }
}

// Sets uniforms of the program in use, so lit_ must be current. It may leave blending switched on;
// present() turns it off after the last object.
void GlWindowView::setMaterial(const MqoMaterial& mat) {
  const auto& c = mat.color;
  // Only a material that is visibly translucent pays for blending; the margin lets an alpha that
  // is 1 up to rounding count as opaque.
  if (c[3] < 0.999f) {
    gl_.Enable(GL_BLEND);
    gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    gl_.Disable(GL_BLEND);
  }
  gl_.Uniform4f(lit_.diffuse, c[0] * mat.diffuse, c[1] * mat.diffuse, c[2] * mat.diffuse, c[3]);
  // Ambient is the product of three factors: colour 1, ambient 0.6 and the global 0.3 give 0.18.
  gl_.Uniform3f(lit_.ambient, c[0] * mat.ambient * kGlobalAmbient, c[1] * mat.ambient * kGlobalAmbient,
                c[2] * mat.ambient * kGlobalAmbient);
  gl_.Uniform3f(lit_.emissive, c[0] * mat.emissive, c[1] * mat.emissive, c[2] * mat.emissive);
  // Highlights are white: specular is not multiplied by the material's colour.
  gl_.Uniform3f(lit_.specular, mat.specular, mat.specular, mat.specular);
  gl_.Uniform1f(lit_.power, mat.power);
}

// Leaves the atlas closed when no font serves; addText then adds nothing, while panel boxes are
// still drawn.
void GlWindowView::loadFont() {
  std::vector<std::string> notes;
  const FontFile font = findFont(&notes);
  std::string why;
  if (!font.path.empty() && atlas_.open(font, &why)) {
    // A font asked for but unusable is worth a word, even though another one serves.
    if (!notes.empty() && std::getenv("CORVENA_FONT") && noteOnce(gFontNoteGiven))
      std::fprintf(stderr, "%s; using %s\n", notes.front().c_str(), font.path.c_str());
    return;
  }
  // Lists why each candidate was rejected, once per process.
  if (noteOnce(gFontNoteGiven)) {
    std::string msg = "no font with Japanese glyphs found; texts are not drawn (set CORVENA_FONT to a font file)";
    for (const std::string& n : notes) msg += "\n  " + n;
    if (!why.empty()) msg += "\n  " + why;
    std::fprintf(stderr, "%s\n", msg.c_str());
  }
}

// Feeds all waiting events into the key latch, then takes the snapshot from it. The queue has to
// be drained first, or keys would show up one read late.
void GlWindowView::readKeys(KeyState& keys) {
  if (sdlStarted_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_KEYDOWN:
          keys_.keyDown(keyCodeForScancode(e.key.keysym.scancode));
          break;
        case SDL_KEYUP:
          keys_.keyUp(keyCodeForScancode(e.key.keysym.scancode));
          break;
        case SDL_QUIT:
          // Quit and the window's close button arrive as different events; both lead to the same
          // call on the latch.
          keys_.windowClosed();
          break;
        case SDL_WINDOWEVENT:
          switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              keys_.windowClosed();
              break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              // No drawing here: the next present() copies fbo_ to the window again, even if the
              // frame itself has not changed.
              showAgain_ = true;
              break;
            default:
              break;
          }
          break;
        default:
          break;
      }
    }
  }
  // Runs without SDL as well, so `keys` is handed to the latch in any case.
  keys_.read(keys);
}

// Adds a box as two triangles with all corners on the same white texel, so the overlay program can
// draw boxes and text in one call.
void GlWindowView::addBox(const Box& b, float r, float g, float bl, float a) {
  const float u = atlas_.whiteU(), v = atlas_.whiteV();
  const float x0 = static_cast<float>(b.left), y0 = static_cast<float>(b.top);
  const float x1 = static_cast<float>(b.right), y1 = static_cast<float>(b.bottom);
  // Empty or inverted boxes add nothing.
  if (x1 <= x0 || y1 <= y0) return;
  const OverlayVertex q[6] = {{x0, y0, u, v, r, g, bl, a}, {x1, y0, u, v, r, g, bl, a}, {x1, y1, u, v, r, g, bl, a},
                              {x0, y0, u, v, r, g, bl, a}, {x1, y1, u, v, r, g, bl, a}, {x0, y1, u, v, r, g, bl, a}};
  overlay_verts_.insert(overlay_verts_.end(), q, q + 6);
}

// (x, y) is the top-left corner of the text. Each glyph becomes two triangles with alpha 1; its
// shape comes from the atlas coverage.
void GlWindowView::addText(const std::string& utf8, int x, int y, int size, float r, float g, float b) {
  if (!atlas_.isOpen()) return;
  // layout() appends, so quads of the previous text must go first.
  quads_.clear();
  atlas_.layout(utf8, static_cast<float>(x), static_cast<float>(y), size, quads_);
  for (const GlyphQuad& q : quads_) {
    const OverlayVertex v[6] = {{q.x0, q.y0, q.u0, q.v0, r, g, b, 1}, {q.x1, q.y0, q.u1, q.v0, r, g, b, 1},
                                {q.x1, q.y1, q.u1, q.v1, r, g, b, 1}, {q.x0, q.y0, q.u0, q.v0, r, g, b, 1},
                                {q.x1, q.y1, q.u1, q.v1, r, g, b, 1}, {q.x0, q.y1, q.u0, q.v1, r, g, b, 1}};
    overlay_verts_.insert(overlay_verts_.end(), v, v + 6);
  }
}

// Collects all vertices before touching GL, because laying out text can add glyphs to the atlas,
// which must reach the texture before the draw. With the depth test off, order decides what covers
// what: a panel's box, its lines, later panels and finally the alarm lines.
void GlWindowView::drawOverlay(const FrameContent& frame) {
  overlay_verts_.clear();
  for (const Panel& p : frame.panels) {
    addBox(p.box, 0, 0, 0, 1);
    for (const TextLine& l : p.lines) addText(l.text, l.x, l.y, frame.textSize, 1, 1, 1);
  }
  for (const TextLine& l : frame.alarmLines) addText(l.text, l.x, l.y, kAlarmTextSize, 1, 0, 0);
  if (overlay_verts_.empty()) return;

  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, atlasTex_);
  if (atlas_.dirty()) {
    // Atlas rows are packed bytes; GL's default row alignment of 4 would misread a size that is
    // not a multiple of 4.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The whole atlas is sent again, 1 MiB at the default size of 1024, but only after new glyphs
    // were added.
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas_.size(), atlas_.size(), 0, GL_RED, GL_UNSIGNED_BYTE, atlas_.pixels());
    atlas_.markClean();
  }
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Enable(GL_BLEND);
  gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl_.UseProgram(overlay_.id);
  gl_.Uniform1i(overlay_.atlas, 0);
  gl_.BindVertexArray(overlayVao_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
  // Gives the buffer new storage of the right size each time, so GL need not wait for a draw that
  // still uses the old contents.
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(overlay_verts_.size() * sizeof(OverlayVertex)),
                 overlay_verts_.data(), GL_STREAM_DRAW);
  gl_.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(overlay_verts_.size()));
  gl_.Disable(GL_BLEND);
}

// Renders a changed frame into fbo_ in a fixed order: room, axes, meshes, objects, trail, overlay.
// Then it shows the result and remembers the frame. GL state left over from the previous call is
// set afresh at the start.
void GlWindowView::present(const FrameContent& frame) {
  if (!glReady_) return;
  SDL_PumpEvents();  // keeps the window responsive; events wait for readKeys
  // The picture of a frame equal to the one shown is already there: it is
  // drawn only once (an idle arm costs no rendering).
  if (hasFrame_ && frame == shown_) {
    // The frame is unchanged but the window lost its contents: copying the finished picture is
    // enough.
    if (showAgain_) showFramebuffer();
    return;
  }
  // showFramebuffer leaves the window bound for drawing, so fbo_ must be bound again.
  gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
  gl_.Viewport(0, 0, kScreenWidth, kScreenHeight);
  gl_.ClearColor(0, 0, 0, 1);
  gl_.ClearDepth(1.0);
  // Clearing obeys the depth mask: with writes off, the old depth values would stay.
  gl_.DepthMask(GL_TRUE);
  gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_.Enable(GL_DEPTH_TEST);
  gl_.DepthFunc(GL_LESS);
  // The mirror matrix reverses the winding of the meshes and both sides are lit, so culling waits
  // until the trail.
  gl_.Disable(GL_CULL_FACE);
  gl_.Disable(GL_BLEND);

  const CameraSetup cam = cameraSetup(scene_, frame.cameraAzimuth, frame.cameraElevation);

  // Room and axes. Seen from inside, the closed room is behind everything
  // else and each pixel shows one of its faces: it is drawn without depth,
  // which spares the renderer a full-screen depth test and write. From
  // outside it is pushed back a little so the axis lines on the floor stay visible.
  gl_.UseProgram(flat_.id);
  // The matrices are row-major; GL_TRUE has GL transpose them on upload.
  gl_.UniformMatrix4fv(flat_.viewProj, 1, GL_TRUE, cam.viewProjection.data());
  const double w = scene_.roomHalfWidth;
  // The room is symmetric about y = 0, so the mirrored eye can be compared with the same half
  // width. An eye exactly on a wall counts as outside.
  const bool inside =
      std::fabs(cam.eye.x) < w && std::fabs(cam.eye.y) < w && cam.eye.z > 0 && cam.eye.z < scene_.roomHeight;
  if (inside) {
    gl_.Disable(GL_DEPTH_TEST);
    gl_.DepthMask(GL_FALSE);
  } else {
    gl_.Enable(GL_POLYGON_OFFSET_FILL);
    gl_.PolygonOffset(1.0f, 1.0f);
  }
  gl_.BindVertexArray(roomVao_);
  gl_.DrawArrays(GL_TRIANGLES, 0, roomCount_);
  // Everything after the room needs the depth test and depth writes back, whichever branch was
  // taken.
  gl_.DepthMask(GL_TRUE);
  gl_.Enable(GL_DEPTH_TEST);
  gl_.Disable(GL_POLYGON_OFFSET_FILL);
  gl_.BindVertexArray(axisVao_);
  gl_.DrawArrays(GL_LINES, 0, axisCount_);
  // Software renderers rasterise at a flush: handing over the finished parts
  // early lets their threads draw them while the rest is prepared.
  gl_.Flush();

  // Meshes, then the trail, lit by the point light.
  gl_.UseProgram(lit_.id);
  // Uniforms belong to a program, so the matrix given to flat_ has to be given to lit_ too.
  gl_.UniformMatrix4fv(lit_.viewProj, 1, GL_TRUE, cam.viewProjection.data());
  gl_.Uniform3f(lit_.eye, cam.eye.x, cam.eye.y, cam.eye.z);
  gl_.Uniform3f(lit_.light, cam.light.x, cam.light.y, cam.light.z);
  gl_.Uniform3f(lit_.atten, static_cast<float>(scene_.lightAttenuation[0]),
                static_cast<float>(scene_.lightAttenuation[1]), static_cast<float>(scene_.lightAttenuation[2]));
  // Beyond this distance the shader's attenuation is 0, leaving only ambient and emissive light.
  gl_.Uniform1f(lit_.range, static_cast<float>(scene_.lightRange));
  const Mat4f mirror = mirrorYMatrix();
  for (const GpuMesh& m : meshes_) {
    if (!m.loaded) continue;
    // A mesh without a placement is only mirrored. Otherwise its placement applies first, in the
    // drawing frame, and the mirror last.
    Mat4f model = mirror;
    if (m.placement >= 0) {
      // A frame may carry fewer placements than the scene has slots; meshes without one are
      // skipped.
      if (static_cast<std::size_t>(m.placement) >= frame.placements.size()) continue;
      model = multiply(mirror, toFloat(frame.placements[static_cast<std::size_t>(m.placement)]));
    }
    const std::array<float, 9> nm = normalMatrix(model);
    gl_.UniformMatrix4fv(lit_.model, 1, GL_TRUE, model.data());
    gl_.UniformMatrix3fv(lit_.normal, 1, GL_TRUE, nm.data());
    gl_.BindVertexArray(m.vao);
    for (const MeshBatch& b : m.batches) {
      setMaterial(m.materials[static_cast<std::size_t>(b.material)]);
      // With an element buffer bound the pointer argument is a byte offset: first = 300 starts at
      // byte 1200.
      gl_.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(b.first * sizeof(std::uint32_t)));
    }
  }
  // The work cell's objects, lit like the arm; the one a shown collision met in red.
  for (std::size_t k = 0; k < objects_.size() && k < frame.objects.size(); ++k) {
    // Objects and frame placements are paired by index; the loop stops at the shorter list.
    const GpuMesh& m = objects_[k];
    const Mat4f model = multiply(mirror, toFloat(frame.objects[k]));
    const std::array<float, 9> nm = normalMatrix(model);
    gl_.UniformMatrix4fv(lit_.model, 1, GL_TRUE, model.data());
    gl_.UniformMatrix3fv(lit_.normal, 1, GL_TRUE, nm.data());
    gl_.BindVertexArray(m.vao);
    // A copy, so that the red lasts for this frame only and the object's own colour stays.
    MqoMaterial material = m.materials[0];
    if (static_cast<int>(k) == frame.hitObject) material.color = kHitColor;
    setMaterial(material);
    gl_.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.batches[0].count), GL_UNSIGNED_INT, nullptr);
  }
  // The last material may have switched blending on, and the trail is drawn without it.
  gl_.Disable(GL_BLEND);
  gl_.Flush();

  if (scene_.trail && frame.drawTrail) {
    // A point equal to the one before it adds no pixel: such runs (an arm at
    // rest) are drawn once.
    trailVertices_.clear();
    // Counts the spheres really built; they lie packed at the front of the buffer.
    int spheres = 0;
    for (int i = 0; i < kTrailLength; ++i) {
      // Compares with the direct predecessor only: points A, A, B, A give three spheres.
      if (i > 0 && frame.trail[i] == frame.trail[i - 1]) continue;
      const Vec3f c = mirrorY(frame.trail[i]);
      // Moving a sphere leaves its normals as they are.
      for (const LitVertex& v : sphere_) trailVertices_.push_back({v.position + c, v.normal});
      ++spheres;
    }
    // The positions are already in GL world, so the model matrix is the identity and must replace
    // the last object's.
    const Mat4f id = identityMatrix<float>();
    const std::array<float, 9> nm = normalMatrix(id);
    gl_.UniformMatrix4fv(lit_.model, 1, GL_TRUE, id.data());
    gl_.UniformMatrix3fv(lit_.normal, 1, GL_TRUE, nm.data());
    gl_.Uniform4f(lit_.diffuse, 1, 1, 0, 1);
    gl_.Uniform3f(lit_.ambient, 0.5f * kGlobalAmbient, 0.5f * kGlobalAmbient, 0);
    gl_.Uniform3f(lit_.emissive, 0, 0, 0);
    gl_.Uniform3f(lit_.specular, 1, 1, 1);
    gl_.Uniform1f(lit_.power, 20);
    gl_.BindVertexArray(trailVao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, trailVbo_);
    // At most kTrailLength spheres are built, which is exactly the room initGl reserved.
    gl_.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(trailVertices_.size() * sizeof(LitVertex)),
                      trailVertices_.data());
    // Closed spheres, wound counter-clockwise outside and not mirrored: cull their backs.
    gl_.Enable(GL_CULL_FACE);
    gl_.CullFace(GL_BACK);
    gl_.FrontFace(GL_CCW);
    // The indices of the first `spheres` copies are a prefix of the index list, so a shorter trail
    // is just a smaller count.
    gl_.DrawElements(GL_TRIANGLES, sphereIndexCount_ * spheres, GL_UNSIGNED_INT, nullptr);
    gl_.Disable(GL_CULL_FACE);
  }

  // Comes last so that panels and alarms cover the scene.
  drawOverlay(frame);
  gl_.BindVertexArray(0);
  showFramebuffer();
  // Remembered only after showing, for the comparison at the next call.
  shown_ = frame;
  hasFrame_ = true;
  // Counts rendered frames, not calls: equal frames returned earlier. The counter is optional.
  if (options_.renderedFrames) ++*options_.renderedFrames;
}

// Copies fbo_ to the window and swaps. It also serves a repeated showing, so it relies on nothing
// that present() has set up.
void GlWindowView::showFramebuffer() {
  showAgain_ = false;
  if (options_.offscreen) {
    // Nobody sees the window: the framebuffer is the picture (snapshots read it).
    gl_.Finish();
    return;
  }
  int dw = kScreenWidth, dh = kScreenHeight;
  // The drawable can have more pixels than the window has units on high-density displays, so GL's
  // size is asked for.
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Stretches the picture over the whole drawable, each axis by its own factor.
  gl_.BlitFramebuffer(0, 0, kScreenWidth, kScreenHeight, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(window_);
  gl_.Finish();  // return once the frame is really done
}

bool GlWindowView::saveSnapshot(const std::string& path) {
  if (!glReady_ || !hasFrame_) {
    std::fprintf(stderr, "snapshot %s: no frame has been shown yet\n", path.c_str());
    return false;
  }
  // Three bytes per pixel, 921600 in all.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
  // After showFramebuffer the read binding may be anything, so fbo_ and its colour attachment are
  // chosen explicitly.
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // Asks for rows without padding, to match the size of `raw`.
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.ReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
  std::vector<std::uint8_t> rgb(raw.size());
  const std::size_t row = static_cast<std::size_t>(kScreenWidth) * 3;
  // GL delivers the bottom row first and writePng gets the top one first: output row 0 is raw row
  // 479.
  for (int y = 0; y < kScreenHeight; ++y)
    std::memcpy(&rgb[static_cast<std::size_t>(y) * row], &raw[static_cast<std::size_t>(kScreenHeight - 1 - y) * row],
                row);
  std::string why;
  if (!writePng(path, kScreenWidth, kScreenHeight, rgb, &why)) {
    std::fprintf(stderr, "snapshot %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

// Returns false and leaves `rgba` untouched until a frame has been rendered.
bool GlWindowView::readPixels(std::vector<std::uint8_t>& rgba) {
  if (!glReady_ || !hasFrame_) return false;
  const std::size_t row = static_cast<std::size_t>(kScreenWidth) * 4;
  rgba.resize(row * kScreenHeight);
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // Rows of 640 * 4 = 2560 bytes are a multiple of 4, so this alignment adds no padding.
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl_.ReadPixels(0, 0, kScreenWidth, kScreenHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL reads the bottom row first.
  for (int y = 0; y < kScreenHeight / 2; ++y)
    std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                     rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                     rgba.begin() + static_cast<std::ptrdiff_t>((kScreenHeight - 1 - y) * row));
  return true;
}

// Can be called at any stage and more than once: each step checks what exists, and all handles are
// reset. The destructor, fail() and open() depend on that.
void GlWindowView::close() {
  if (glReady_ && context_) {
    // Deletions act on the current context, so this view's must be current first.
    SDL_GL_MakeCurrent(window_, context_);
    // Lists both kinds of mesh; entries whose file failed to load have only zero names and are
    // passed over.
    for (std::vector<GpuMesh>* list : {&meshes_, &objects_}) {
      for (GpuMesh& m : *list) {
        if (m.vbo) gl_.DeleteBuffers(1, &m.vbo);
        if (m.ebo) gl_.DeleteBuffers(1, &m.ebo);
        if (m.vao) gl_.DeleteVertexArrays(1, &m.vao);
      }
    }
    const GLuint buffers[] = {roomVbo_, axisVbo_, trailEbo_, trailVbo_, overlayVbo_};
    for (GLuint b : buffers)
      if (b) gl_.DeleteBuffers(1, &b);
    const GLuint arrays[] = {roomVao_, axisVao_, trailVao_, overlayVao_};
    for (GLuint a : arrays)
      if (a) gl_.DeleteVertexArrays(1, &a);
    if (atlasTex_) gl_.DeleteTextures(1, &atlasTex_);
    for (Program* p : {&lit_, &flat_, &overlay_})
      if (p->id) gl_.DeleteProgram(p->id);
    if (fbo_) gl_.DeleteFramebuffers(1, &fbo_);
    if (colorRb_) gl_.DeleteRenderbuffers(1, &colorRb_);
    if (depthRb_) gl_.DeleteRenderbuffers(1, &depthRb_);
  }
  meshes_.clear();
  objects_.clear();
  // Zeroed so that a second close() does not delete names that are gone.
  roomVbo_ = axisVbo_ = trailEbo_ = trailVbo_ = overlayVbo_ = 0;
  roomVao_ = axisVao_ = trailVao_ = overlayVao_ = 0;
  atlasTex_ = fbo_ = colorRb_ = depthRb_ = 0;
  lit_ = flat_ = overlay_ = Program{};
  glReady_ = false;
  // With the framebuffer gone, snapshots must be refused and the next frame must not be taken for
  // one already shown.
  hasFrame_ = false;
  showAgain_ = false;
  shown_ = FrameContent{};
  // Torn down in reverse order of creation: context, window, then the video subsystem.
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (sdlStarted_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL_WasInit(0) reports all running subsystems; SDL is shut down entirely only when nobody
    // else uses one.
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  sdlStarted_ = false;
}

}  // namespace

// Only constructs the view; the window and context come with open().
std::unique_ptr<View> createWindowView(const WindowViewOptions& options) {
  return std::make_unique<GlWindowView>(options);
}

}  // namespace corvena
