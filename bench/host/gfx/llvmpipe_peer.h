// The same fill work drawn by Mesa's llvmpipe through an EGL surfaceless OpenGL ES 3 context, so
// the fill benchmark can put the software GL rasteriser's figure beside each of ours, measured
// in the same run.
//
// The peer runs in a child process forked per benchmark: llvmpipe reads its thread count
// (LP_NUM_THREADS) once, when its screen is made, so each thread count needs a fresh process.
// The parent times each frame as a round trip over a pipe: it asks for a frame, the child draws
// it and waits for it with glFinish, then answers. The libraries are opened at run time, and
// the peer is compiled only where the EGL and GLES development headers are installed
// (libegl-dev, libgles-dev; llvmpipe itself comes with libgl1-mesa-dri, libegl1, libgles2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(__linux__) && __has_include(<EGL/egl.h>) && __has_include(<EGL/eglext.h>) && __has_include(<GLES3/gl3.h>)
#define BRONTAVAX_LLVMPIPE_PEER 1

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace peer {

enum class Work { Flat, Textured, Blended, SmallTriangles };

// One vertex as the peer's shaders read it: pixel position, depth, colour bytes (RGBA), texture
// coordinates.
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

// Converts 0xAARRGGBB to the byte order GL reads.
inline void ToRgba(uint32_t argb, uint8_t out[4])
{
    out[0] = uint8_t(argb >> 16);
    out[1] = uint8_t(argb >> 8);
    out[2] = uint8_t(argb);
    out[3] = uint8_t(argb >> 24);
}

namespace detail {

// The GL entry points the peer uses, looked up through eglGetProcAddress.
struct Gl {
#define PEER_GL(ret, name, args) ret(GL_APIENTRY *name) args = nullptr;
#include "llvmpipe_peer_functions.inc"
#undef PEER_GL
};

inline bool WriteAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool ReadAll(int fd, void *data, size_t n)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline GLuint Compile(const Gl &gl, GLenum kind, const char *source)
{
    const GLuint s = gl.glCreateShader(kind);
    gl.glShaderSource(s, 1, &source, nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    return ok ? s : 0;
}

// Runs in the child: sets up llvmpipe, then draws one frame per request until the pipe closes.
// Answers 'R' when ready, 'F' after each frame, 'E' when something failed.
[[noreturn]] inline void Serve(int in, int out, Work work, int width, int height, const std::vector<Vertex> &vertices,
                               int drawSize, const std::vector<std::vector<uint32_t>> &levels)
{
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "llvmpipe peer: %s\n", what);
        WriteAll(out, "E", 1);
        _exit(1);
    };
    void *egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (egl == nullptr)
        fail("libEGL.so.1 is missing (libegl1)");
    auto getProc =
        reinterpret_cast<__eglMustCastToProperFunctionPointerType (*)(const char *)>(dlsym(egl, "eglGetProcAddress"));
    if (getProc == nullptr)
        fail("eglGetProcAddress is missing");
#define EGLF(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(egl, #name))
    EGLF(eglInitialize);
    EGLF(eglBindAPI);
    EGLF(eglCreateContext);
    EGLF(eglMakeCurrent);
    EGLF(eglChooseConfig);
#undef EGLF
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr || eglInitialize == nullptr)
        fail("EGL has no platform displays");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        fail("no surfaceless display");
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        fail("no OpenGL ES 3 context");
    Gl gl;
#define PEER_GL(ret, name, args)                                                                                       \
    gl.name = reinterpret_cast<decltype(gl.name)>(getProc(#name));                                                     \
    if (gl.name == nullptr)                                                                                            \
        fail(#name);
#include "llvmpipe_peer_functions.inc"
#undef PEER_GL
    const char *renderer = reinterpret_cast<const char *>(gl.glGetString(GL_RENDERER));
    if (renderer == nullptr || std::string(renderer).find("llvmpipe") == std::string::npos)
        fail("the GL renderer is not llvmpipe");

    // Target: RGBA8 colour and 24-bit depth with stencil, as the device's X8R8G8B8 and D24S8.
    GLuint fbo = 0, rb[2] = {};
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glGenRenderbuffers(2, rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        fail("framebuffer incomplete");
    gl.glViewport(0, 0, width, height);

    const bool textured = work == Work::Textured || work == Work::Blended;
    // Pixel positions to clip space with the same pixel-centre convention as the device's
    // pre-transformed vertices (pixel centres at integers).
    const char *vs = "#version 300 es\n"
                     "uniform vec2 scale;\n"
                     "layout(location = 0) in vec3 p;\n"
                     "layout(location = 1) in vec4 c;\n"
                     "layout(location = 2) in vec2 t;\n"
                     "out vec4 vc; out vec2 vt;\n"
                     "void main() { vc = c; vt = t;\n"
                     "  gl_Position = vec4((p.x + 0.5) * scale.x - 1.0, 1.0 - (p.y + 0.5) * scale.y, p.z * 2.0 - 1.0, "
                     "1.0); }\n";
    const char *fsFlat = "#version 300 es\nprecision mediump float;\nin vec4 vc; in vec2 vt; out vec4 o;\n"
                         "void main() { o = vc; }\n";
    const char *fsTex = "#version 300 es\nprecision mediump float;\nuniform sampler2D s;\nin vec4 vc; in vec2 vt;\n"
                        "out vec4 o;\nvoid main() { o = texture(s, vt) * vc; }\n";
    const GLuint program = gl.glCreateProgram();
    const GLuint v = Compile(gl, GL_VERTEX_SHADER, vs), f = Compile(gl, GL_FRAGMENT_SHADER, textured ? fsTex : fsFlat);
    if (v == 0 || f == 0)
        fail("shader compile");
    gl.glAttachShader(program, v);
    gl.glAttachShader(program, f);
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        fail("shader link");
    gl.glUseProgram(program);
    gl.glUniform2f(gl.glGetUniformLocation(program, "scale"), 2.0f / float(width), 2.0f / float(height));

    GLuint buffer = 0, vao = 0;
    gl.glGenVertexArrays(1, &vao);
    gl.glBindVertexArray(vao);
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glEnableVertexAttribArray(2);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void *>(0));
    gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void *>(12));
    gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void *>(16));

    if (textured) {
        GLuint texture = 0;
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        for (size_t level = 0; level < levels.size(); ++level) {
            const int size = 256 >> level;
            std::vector<uint8_t> rgba(levels[level].size() * 4);
            for (size_t i = 0; i < levels[level].size(); ++i)
                ToRgba(levels[level][i], &rgba[i * 4]);
            gl.glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.data());
        }
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl.glUniform1i(gl.glGetUniformLocation(program, "s"), 0);
    }
    if (work == Work::Blended) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LEQUAL);
        gl.glDepthMask(GL_TRUE);
    } else {
        gl.glDisable(GL_DEPTH_TEST);
    }
    gl.glClearColor(0, 0, 0, 1);
    gl.glClearDepthf(1.0f);
    gl.glFinish();
    WriteAll(out, "R", 1);

    const GLsizei total = GLsizei(vertices.size());
    char request;
    while (ReadAll(in, &request, 1)) {
        if (work != Work::SmallTriangles)
            gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (GLsizei first = 0; first < total; first += drawSize)
            gl.glDrawArrays(GL_TRIANGLES, first, drawSize);
        gl.glFinish();
        if (!WriteAll(out, "F", 1))
            break;
    }
    _exit(0);
}

}  // namespace detail

// A running peer: a child process with llvmpipe on `threads` threads, ready to draw frames of
// `vertices` (in draws of `drawSize` vertices).
class Peer {
public:
    Peer(Work work, int width, int height, int threads, const std::vector<Vertex> &vertices, int drawSize,
         const std::vector<std::vector<uint32_t>> &levels)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0)
            return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
            setenv("GALLIUM_DRIVER", "llvmpipe", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            detail::Serve(toChild[0], fromChild[1], work, width, height, vertices, drawSize, levels);
        }
        close(toChild[0]);
        close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
        char answer = 0;
        ready_ = pid_ > 0 && detail::ReadAll(from_, &answer, 1) && answer == 'R';
    }

    ~Peer()
    {
        if (to_ >= 0)
            close(to_);
        if (from_ >= 0)
            close(from_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool Ready() const { return ready_; }

    // Draws one frame and waits for it.
    bool Frame()
    {
        char answer = 0;
        return detail::WriteAll(to_, "D", 1) && detail::ReadAll(from_, &answer, 1) && answer == 'F';
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ready_ = false;
};

}  // namespace peer

#endif
