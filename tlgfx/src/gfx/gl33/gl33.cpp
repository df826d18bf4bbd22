// The OpenGL 3.3 core backend: one QOpenGLContext, made current on each
// view's window in turn, with one vertex array and one vertex and index
// buffer that every frame's transient geometry streams into.
//
// Objects are created and filled at once (the context is made current on an
// offscreen surface outside frames); the frame replays each touched view into
// its window's default frame buffer and swaps it.
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QWindow>
#include <cstring>
#include <vector>

#include "gfx/backend.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

namespace {

using gfxbackend::MAX_PROGRAMS;
using gfxbackend::MAX_TEXTURES;
// A name's position is its attribute location: gl33_create_program binds location a to entry a,
// and bind_layout uses the same numbers. Reordering this list without the GFXATTRIB values would
// feed shaders the wrong vertex data.
const char* const k_attrib_names[GFXATTRIB_Count] = {"a_position", "a_texcoord0", "a_color0"};

// An id of 0 marks an empty slot.
struct glprogram_rec_t {
  GLuint id;
  // Cached location per uniform index: -2 is not looked up yet, -1 is absent from the program, and
  // 0 or more can be passed to glUniform4fv.
  GLint uniforms[GFX_MAX_UNIFORMS];
  // Location of u_viewTexel, or -1 when the program does not use it.
  GLint view_texel;
};

struct gltexture_rec_t {
  GLuint id;
  uint32_t flags;  // as the texture's parameters stand now
};

// Everything the backend holds between calls. The context and surface are owned and deleted in
// drop; f belongs to the context, so it must not be deleted and is dead once the context goes.
struct gl_t {
  QOpenGLContext* context = nullptr;
  QOffscreenSurface* surface = nullptr;
  QOpenGLFunctions_3_3_Core* f = nullptr;
  QSurfaceFormat format;
  GLuint vao = 0, vbo = 0, ibo = 0;
  // Indexed directly by the idx the caller passes; init sizes both vectors in full, so slots are
  // never added later.
  std::vector<gltexture_rec_t> textures;
  std::vector<glprogram_rec_t> programs;
};

gl_t gl;

// Outside a frame, objects are made with the context on its offscreen surface.
bool ensure_current() {
  // A frame leaves the context current on the last window it drew, and that serves as well for
  // making objects, so any current surface is accepted. The offscreen one is needed only when
  // there is none.
  if (QOpenGLContext::currentContext() == gl.context && gl.context->surface()) return true;
  return gl.context->makeCurrent(gl.surface);
}

// Writes the parameters into whichever texture is bound to target, so the caller must bind it
// first. Neither minifying filter reads mipmaps, which fits textures that have level 0 only.
void set_sampler(GLenum target, uint32_t flags) {
  QOpenGLFunctions_3_3_Core* f = gl.f;
  f->glTexParameteri(target, GL_TEXTURE_WRAP_S, (flags & GFX_SAMPLER_U_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  f->glTexParameteri(target, GL_TEXTURE_WRAP_T, (flags & GFX_SAMPLER_V_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  f->glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (flags & GFX_SAMPLER_MIN_POINT) ? GL_NEAREST : GL_LINEAR);
  f->glTexParameteri(target, GL_TEXTURE_MAG_FILTER, (flags & GFX_SAMPLER_MAG_POINT) ? GL_NEAREST : GL_LINEAR);
}

// Both are 8 bits per channel; any format other than RGB8 is handled as RGBA8.
void gl_formats(gfxtextureformat_t format, GLint& internal, GLenum& external) {
  internal = format == GFXFORMAT_RGB8 ? GL_RGB8 : GL_RGBA8;
  external = format == GFXFORMAT_RGB8 ? GL_RGB : GL_RGBA;
}

// Used for the context and, through gl33_surface_format, for window surfaces. Qt needs the two to
// be compatible before the context can be made current on a window, so change them together.
QSurfaceFormat requested_format(bool swap) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSwapInterval(swap ? 1 : 0);
  return format;
}

// Makes no GL calls of its own, so it also serves half-finished initialisation, where either
// pointer may still be null. Assigning a fresh gl_t clears the pointers, object names and slot
// vectors together.
void drop() {
  delete gl.surface;
  delete gl.context;
  gl = gl_t{};
}

bool gl33_init(const gfxinit_t&, gfxcaps_t& caps, bool& has_caps) {
  if (!QGuiApplication::instance()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no OpenGL 3.3 core context: no GUI application");
    return false;
  }
  gl.format = requested_format(false);
  gl.context = new QOpenGLContext;
  gl.context->setFormat(gl.format);
  if (!gl.context->create()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no OpenGL 3.3 core context: the platform \"%s\" gave none",
               qPrintable(QGuiApplication::platformName()));
    drop();
    return false;
  }
  // Qt may create a context that differs from the request, so what was really granted is checked.
  // The version pair compares major first: 3.2 is refused, 4.1 passes.
  const QSurfaceFormat got = gl.context->format();
  const bool core = got.profile() == QSurfaceFormat::CoreProfile;
  if (got.renderableType() != QSurfaceFormat::OpenGL || got.version() < qMakePair(3, 3) || !core) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no OpenGL 3.3 core context: the platform gave %s %d.%d (%s)",
               got.renderableType() == QSurfaceFormat::OpenGLES ? "OpenGL ES" : "OpenGL", got.majorVersion(),
               got.minorVersion(), core ? "core" : "compatibility");
    drop();
    return false;
  }
  gl.surface = new QOffscreenSurface;
  // Uses the granted format rather than the requested one, so that the surface matches the
  // context.
  gl.surface->setFormat(got);
  gl.surface->create();
  if (!gl.context->makeCurrent(gl.surface)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no OpenGL 3.3 core context: it cannot be made current");
    drop();
    return false;
  }
  gl.f = gl.context->versionFunctions<QOpenGLFunctions_3_3_Core>();
  if (!gl.f || !gl.f->initializeOpenGLFunctions()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no OpenGL 3.3 core context: its functions are missing");
    gl.context->doneCurrent();
    drop();
    return false;
  }
  QOpenGLFunctions_3_3_Core* f = gl.f;
  GLint max_size = 0;
  f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  caps.multiwindow = true;
  // Texture sizes are passed as 16-bit values, so the limit is clamped to fit: 16384 stays as it
  // is, 131072 becomes 65535, and a negative answer becomes 0.
  caps.max_texture_size = uint32_t(max_size > 65535 ? 65535 : (max_size < 0 ? 0 : max_size));
  has_caps = true;
  f->glGenVertexArrays(1, &gl.vao);
  f->glGenBuffers(1, &gl.vbo);
  f->glGenBuffers(1, &gl.ibo);
  gl.textures.assign(MAX_TEXTURES, gltexture_rec_t{0, 0});
  gl.programs.assign(MAX_PROGRAMS, glprogram_rec_t{});
  log_writef(LOGLEVEL_Info, LOGMODULE_Graphics, "OpenGL %d.%d core: %s, %s", got.majorVersion(), got.minorVersion(),
             reinterpret_cast<const char*>(f->glGetString(GL_RENDERER)),
             reinterpret_cast<const char*>(f->glGetString(GL_VERSION)));
  return true;
}

// Call only after a successful init, since ensure_current dereferences the context. If the context
// cannot be made current, the GL deletes are skipped but the Qt objects are still released.
void gl33_shutdown() {
  if (ensure_current()) {
    gl.f->glDeleteBuffers(1, &gl.vbo);
    gl.f->glDeleteBuffers(1, &gl.ibo);
    gl.f->glDeleteVertexArrays(1, &gl.vao);
    gl.context->doneCurrent();
  }
  drop();
}

bool gl33_create_texture(uint16_t idx, uint16_t width, uint16_t height, gfxtextureformat_t format, uint32_t flags,
                         const void* data) {
  if (!ensure_current()) return false;
  QOpenGLFunctions_3_3_Core* f = gl.f;
  // Empties errors left by earlier calls, so that the glGetError after the upload reports on this
  // texture alone.
  while (f->glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  f->glGenTextures(1, &id);
  f->glBindTexture(GL_TEXTURE_2D, id);
  // Rows are read as tightly packed. An RGB8 row 3 pixels wide is 9 bytes; the default alignment
  // of 4 would step 12 and skew the image.
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLint internal;
  GLenum external;
  gl_formats(format, internal, external);
  // Only level 0 is ever supplied; capping the range there keeps the texture complete without
  // mipmaps.
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  set_sampler(GL_TEXTURE_2D, flags);
  // With null data, GL allocates the storage and leaves its contents undefined.
  f->glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, external, GL_UNSIGNED_BYTE, data);
  const GLenum error = f->glGetError();
  f->glBindTexture(GL_TEXTURE_2D, 0);
  if (error != GL_NO_ERROR) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "texture %ux%u refused by the GPU: error 0x%04x", width, height,
               unsigned(error));
    f->glDeleteTextures(1, &id);
    return false;
  }
  // The slot is written only on success, so a refused texture leaves it untouched.
  gl.textures[idx] = gltexture_rec_t{id, flags};
  return true;
}

// Replaces a rectangle inside an existing texture; pitch is the distance in bytes between source
// rows, which may be wider than the rectangle.
void gl33_update_texture(uint16_t idx, gfxtextureformat_t format, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, const void* data, uint32_t pitch) {
  if (!ensure_current()) return;
  QOpenGLFunctions_3_3_Core* f = gl.f;
  GLint internal;
  GLenum external;
  gl_formats(format, internal, external);
  const uint32_t bpp = gfxbackend::format_bpp(format);
  f->glBindTexture(GL_TEXTURE_2D, gl.textures[idx].id);
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL_UNPACK_ROW_LENGTH counts pixels, so one upload works only when pitch is a whole number of
  // them: pitch 400 at 4 bytes gives 100. Pitch 256 at 3 bytes leaves a remainder of 1, so rows
  // are sent singly.
  if (pitch % bpp == 0) {
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bpp));
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, external, GL_UNSIGNED_BYTE, data);
    // Row length is context state and would otherwise carry over into later uploads.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    const uint8_t* row = static_cast<const uint8_t*>(data);
    for (uint16_t r = 0; r < height; ++r, row += pitch)
      f->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + r, width, 1, external, GL_UNSIGNED_BYTE, row);
  }
  f->glBindTexture(GL_TEXTURE_2D, 0);
}

// Clears the slot even when the context cannot be made current. Deleting name 0 is ignored by GL,
// so an empty slot does no harm.
void gl33_destroy_texture(uint16_t idx) {
  if (ensure_current()) gl.f->glDeleteTextures(1, &gl.textures[idx].id);
  gl.textures[idx] = gltexture_rec_t{0, 0};
}

// Returns 0 on failure, which GL never uses as a shader name. The caller owns the returned shader,
// and the context must already be current.
GLuint compile(GLenum type, const char* source) {
  QOpenGLFunctions_3_3_Core* f = gl.f;
  GLuint shader = f->glCreateShader(type);
  f->glShaderSource(shader, 1, &source, nullptr);
  f->glCompileShader(shader);
  GLint ok = 0;
  f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    f->glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "%s shader does not compile: %s",
               type == GL_VERTEX_SHADER ? "vertex" : "fragment", text);
    f->glDeleteShader(shader);
    return 0;
  }
  return shader;
}

bool gl33_create_program(uint16_t idx, const char* vertex_source, const char* fragment_source) {
  if (!vertex_source || !fragment_source || !ensure_current()) return false;
  QOpenGLFunctions_3_3_Core* f = gl.f;
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
  // The fragment shader is compiled only if the vertex shader succeeded, so testing fs alone
  // covers both failures; vs then needs deleting only if it was made.
  const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment_source) : 0;
  if (!fs) {
    if (vs) f->glDeleteShader(vs);
    return false;
  }
  const GLuint program = f->glCreateProgram();
  f->glAttachShader(program, vs);
  f->glAttachShader(program, fs);
  // Attribute locations take effect at link time, so they must be bound before glLinkProgram.
  for (GLuint a = 0; a < GFXATTRIB_Count; ++a) f->glBindAttribLocation(program, a, k_attrib_names[a]);
  f->glLinkProgram(program);
  // Attached shaders are only marked for deletion here; GL frees them when the program goes,
  // including on the failure path below.
  f->glDeleteShader(vs);
  f->glDeleteShader(fs);
  GLint ok = 0;
  f->glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    f->glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "program does not link: %s", text);
    f->glDeleteProgram(program);
    return false;
  }
  glprogram_rec_t rec{};
  rec.id = program;
  // Uniform names arrive with the frame, not with the sources, so they cannot be looked up here.
  for (GLint& loc : rec.uniforms) loc = -2;  // resolved at the first frame that uses them
  rec.view_texel = f->glGetUniformLocation(program, "u_viewTexel");
  gl.programs[idx] = rec;
  return true;
}

void gl33_destroy_program(uint16_t idx) {
  if (ensure_current()) gl.f->glDeleteProgram(gl.programs[idx].id);
  gl.programs[idx] = glprogram_rec_t{};
}

// The window's frame-buffer height in pixels, as the window host sizes it.
int framebuffer_height(QWindow* window) { return int(float(window->height()) * float(window->devicePixelRatio())); }

// Describes the buffer bound to GL_ARRAY_BUFFER at the time of the call, so the vertex buffer and
// vertex array must be bound first. Offsets are bytes from the start of that buffer; a draw's own
// position in it comes from base_vertex.
void bind_layout(const gfxvertexlayout_t& layout) {
  QOpenGLFunctions_3_3_Core* f = gl.f;
  // Arrays enabled by the previous layout would otherwise still be read. A shader input with no
  // array gets a constant value instead.
  for (GLuint a = 0; a < GFXATTRIB_Count; ++a) f->glDisableVertexAttribArray(a);
  for (uint8_t i = 0; i < layout.num_attribs; ++i) {
    const gfxvertexattrib_t& at = layout.attribs[i];
    f->glEnableVertexAttribArray(at.attrib);
    f->glVertexAttribPointer(at.attrib, at.num, at.type == GFXATTRIBTYPE_Float ? GL_FLOAT : GL_UNSIGNED_BYTE,
                             at.normalized ? GL_TRUE : GL_FALSE, layout.stride,
                             reinterpret_cast<const void*>(uintptr_t(at.offset)));
  }
}

// Draws one view and presents its window. next_draw is a cursor shared by the whole frame: on
// entry it stands at this view's first draw, if it has one, and on return it is past the last,
// whether or not anything was drawn.
void replay_view(const gfxbackend::frame_t& frame, uint16_t view, uint32_t& next_draw, bool& uploaded) {
  const gfxviewstate_t& v = frame.views[view];
  QWindow* window = v.target;
  auto skip_draws = [&] {
    while (next_draw < frame.num_draws && frame.draws[next_draw].d.view == view) ++next_draw;
  };
  // A window without a platform handle, or not exposed, cannot be presented. Its draws are stepped
  // over so the next view finds its own, and its readbacks stay not done.
  if (!window || !window->handle() || !window->isExposed() || !gl.context->makeCurrent(window)) {
    skip_draws();
    return;
  }
  QOpenGLFunctions_3_3_Core* f = gl.f;
  // The index buffer binding is stored in the vertex array, so this must come before the buffers
  // are bound.
  f->glBindVertexArray(gl.vao);
  // The first view that can be drawn uploads the whole frame's geometry; later views only bind it
  // again.
  if (!uploaded) {
    f->glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.vertex_bytes), frame.vertex_bytes ? frame.vertices : nullptr,
                    GL_STREAM_DRAW);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.ibo);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(frame.index_bytes), frame.index_bytes ? frame.indices : nullptr,
                    GL_STREAM_DRAW);
    uploaded = true;
  } else {
    f->glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.ibo);
  }
  const int fb_height = framebuffer_height(window);
  const int rx = v.rect[0], ry = v.rect[1], rw = v.rect[2], rh = v.rect[3];
  // Qt's default frame buffer is not 0 on every platform, so its name is asked for.
  f->glBindFramebuffer(GL_FRAMEBUFFER, gl.context->defaultFramebufferObject());
  // View rectangles count y from the top, GL from the bottom. With a height of 600, y 10 and h
  // 100, the GL origin is 600 - 10 - 100 = 490.
  f->glViewport(rx, fb_height - ry - rh, rw, rh);
  // glClear obeys the scissor test, so one left on by earlier drawing would clip the clear below.
  f->glDisable(GL_SCISSOR_TEST);
  f->glDisable(GL_DEPTH_TEST);
  f->glDisable(GL_CULL_FACE);
  if (v.clear_flags) {
    GLbitfield bits = 0;
    if (v.clear_flags & GFXCLEAR_Color) {
      // Packed with red in the top byte: 0xFF800040 gives red 1.0, green about 0.5, blue 0 and
      // alpha about 0.25.
      const uint32_t c = v.clear_rgba;
      f->glClearColor(float(c >> 24) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                      float(c & 0xFF) / 255.0f);
      // Clears also obey the write masks, and an earlier draw may have left some channels off.
      f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      bits |= GL_COLOR_BUFFER_BIT;
    }
    if (v.clear_flags & GFXCLEAR_Depth) {
      f->glClearDepth(1.0);
      f->glDepthMask(GL_TRUE);
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (v.clear_flags & GFXCLEAR_Stencil) {
      f->glClearStencil(0);
      bits |= GL_STENCIL_BUFFER_BIT;
    }
    f->glClear(bits);
  }
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // No sampler uniform is set anywhere here. GLSL samplers start at unit 0, so every draw's
  // texture is bound there.
  f->glActiveTexture(GL_TEXTURE0);
  // The caches start empty for each view, so its first draw sets up program and layout afresh.
  GLuint bound_program = 0;
  const gfxvertexlayout_t* bound_layout = nullptr;
  for (; next_draw < frame.num_draws && frame.draws[next_draw].d.view == view; ++next_draw) {
    const gfxbackend::draw_t& draw = frame.draws[next_draw];
    const gfxdraw_t& d = draw.d;
    glprogram_rec_t& p = gl.programs[d.program.idx];
    if (p.id != bound_program) {
      f->glUseProgram(p.id);
      bound_program = p.id;
      for (uint16_t u = 0; u < GFX_MAX_UNIFORMS; ++u)
        if (p.uniforms[u] == -2)
          p.uniforms[u] = frame.uniform_names[u] ? f->glGetUniformLocation(p.id, frame.uniform_names[u]) : -1;
      // Depends on the view's size, so it is sent when a program is bound, once the program is
      // current: an 800-pixel width gives 0.00125. A zero size sends 0 instead of dividing by it.
      if (p.view_texel >= 0)
        f->glUniform4f(p.view_texel, rw ? 1.0f / float(rw) : 0.0f, rh ? 1.0f / float(rh) : 0.0f, 0, 0);
    }
    for (uint16_t u = 0; u < GFX_MAX_UNIFORMS; ++u)
      if ((d.uniform_mask & (1u << u)) && p.uniforms[u] >= 0) f->glUniform4fv(p.uniforms[u], 1, d.uniforms[u]);
    if (gfx_is_valid(d.texture)) {
      gltexture_rec_t& t = gl.textures[gfxbackend::texture_slot(d.texture)];
      f->glBindTexture(GL_TEXTURE_2D, t.id);
      const uint32_t flags = d.sampler_flags == GFX_SAMPLER_FROM_TEXTURE ? t.flags : d.sampler_flags;
      // Sampler parameters live in the texture object, so they are rewritten only when they differ
      // from what it holds, and the record follows.
      if (flags != t.flags) {
        set_sampler(GL_TEXTURE_2D, flags);
        t.flags = flags;
      }
    } else {
      f->glBindTexture(GL_TEXTURE_2D, 0);
    }
    const GLboolean rgb = (d.state & GFX_STATE_WRITE_RGB) ? GL_TRUE : GL_FALSE;
    f->glColorMask(rgb, rgb, rgb, (d.state & GFX_STATE_WRITE_A) ? GL_TRUE : GL_FALSE);
    if (d.state & GFX_STATE_BLEND_ALPHA) {
      f->glEnable(GL_BLEND);
      f->glBlendEquation(GL_FUNC_ADD);
      // Expects colour not yet multiplied by alpha: source 1.0 at alpha 0.25 over 0 gives 0.25.
      // The same factors apply to the alpha channel.
      f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      f->glDisable(GL_BLEND);
    }
    if (d.has_scissor) {
      // An empty scissor would hide everything, so the draw is dropped; the loop header still
      // advances the cursor.
      if (d.scissor[2] == 0 || d.scissor[3] == 0) continue;
      f->glEnable(GL_SCISSOR_TEST);
      // Scissors are relative to the view and flipped like the viewport: height 600, view y 10,
      // scissor y 20 and h 30 give 600 - 60 = 540.
      f->glScissor(rx + d.scissor[0], fb_height - (ry + d.scissor[1] + d.scissor[3]), d.scissor[2], d.scissor[3]);
    } else {
      f->glDisable(GL_SCISSOR_TEST);
    }
    // Layouts are compared by content, as each draw carries its own copy. A difference in bytes
    // costs at most an extra bind_layout. The kept pointer refers into frame.draws, which outlasts
    // this loop.
    if (bound_layout == nullptr || std::memcmp(bound_layout, &draw.layout, sizeof(draw.layout)) != 0) {
      bind_layout(draw.layout);
      bound_layout = &draw.layout;
    }
    // Indices are 16-bit, so first_index is doubled into a byte offset: 30 becomes 60. base_vertex
    // is added to each index, letting a draw's indices count from its own first vertex.
    f->glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(d.num_indices), GL_UNSIGNED_SHORT,
                                reinterpret_cast<const void*>(uintptr_t(d.first_index) * 2), d.base_vertex);
  }
  f->glDisable(GL_SCISSOR_TEST);
  // Must run before swapBuffers, after which the back buffer's contents are undefined.
  for (uint32_t i = 0; i < frame.num_readbacks; ++i) {
    gfxreadback_t* r = frame.readbacks[i];
    if (r->view != view || !r->pixels || r->width == 0 || r->height == 0) continue;
    // Pixels are read as 4-byte RGBA whatever the window has, so r->pixels must have room for
    // width * height * 4 bytes.
    std::vector<uint8_t> rows(size_t(r->width) * r->height * 4);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(r->x, fb_height - (r->y + r->height), r->width, r->height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t(r->width) * 4;
    // GL returns the bottom row first and the caller gets the top row first: with height 4, output
    // row 0 is copied from row 3.
    for (uint16_t row = 0; row < r->height; ++row)
      std::memcpy(r->pixels + row * stride, rows.data() + size_t(r->height - 1 - row) * stride, stride);
    r->done = true;
  }
  f->glBindVertexArray(0);
  gl.context->swapBuffers(window);
}

// Walks views and draws together in one forward pass, which relies on both being in ascending view
// order: with draws for views 0, 0, 2 and order 0, 2, view 0 consumes two and view 2 the third.
void gl33_frame(const gfxbackend::frame_t& frame) {
  uint32_t next_draw = 0;
  // Set by the first view that can be shown; if none can, nothing is uploaded this frame.
  bool uploaded = false;
  for (uint32_t i = 0; i < frame.num_order; ++i) {
    const uint16_t view = frame.order[i];
    // Draws of views that were not touched cannot exist: gfx_submit touches.
    while (next_draw < frame.num_draws && frame.draws[next_draw].d.view < view) ++next_draw;
    replay_view(frame, view, next_draw, uploaded);
  }
}

// Needs no context, so it may be called before init.
QSurfaceFormat gl33_surface_format(bool swap) { return requested_format(swap); }

// Filled by position, so the entries must keep the order of backend_t's members.
const gfxbackend::backend_t k_gl33 = {"OpenGL",
                                      gl33_init,
                                      gl33_shutdown,
                                      gl33_create_texture,
                                      gl33_update_texture,
                                      gl33_destroy_texture,
                                      gl33_create_program,
                                      gl33_destroy_program,
                                      gl33_frame,
                                      true,
                                      gl33_surface_format};

}  // namespace

namespace gfxbackend {
const backend_t* gl33() { return &k_gl33; }
}  // namespace gfxbackend

}  // namespace tl
