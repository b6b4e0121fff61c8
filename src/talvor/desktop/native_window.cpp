#include "talvor/desktop/native_window.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <core_utils/log.hpp>
#include <core_utils/utf8_path.hpp>
#include <ui_kit/scale.hpp>

#include "talvor/desktop/probe_file.hpp"

// Windows' own gl.h stops at OpenGL 1.1.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace talvor::desktop {

namespace {

// Frames drawn after any input, so hover states, layout measured in one frame
// and used in the next, and page changes queued for the next frame all settle.
constexpr int k_settle_frames = 3;
// While something moves (a drag, a held button, a blinking caret), frames
// come at this pace instead of waiting for input.
constexpr double k_animation_step = 1.0 / 60.0;
constexpr double k_caret_step = 0.5;
// While a conversion runs, its progress is drawn at this pace; faster would
// only take time from the conversion.
constexpr double k_progress_step = 1.0 / 20.0;

class GlTextures final : public ui_kit::image::TextureBackend {
public:
    ImTextureID create(const ui_kit::image::RgbaImage& image) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
    }

    void destroy(ImTextureID id) override {
        const auto texture = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        glDeleteTextures(1, &texture);
    }
};

std::string glfw_error_text() {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) {
        return "unknown GLFW error";
    }
    return description != nullptr ? std::string(description) : "GLFW error " + std::to_string(code);
}

// Owns GLFW, the window and the ImGui back ends; tears them down in order.
struct Session {
    GLFWwindow* window = nullptr;
    bool imgui = false;
    bool glfw_backend = false;
    bool gl_backend = false;

    ~Session() {
        ui_kit::image::clear_textures();
        ui_kit::image::install_texture_backend(nullptr);
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend) ImGui_ImplGlfw_Shutdown();
        if (imgui) ImGui::DestroyContext();
        if (window != nullptr) glfwDestroyWindow(window);
        glfwTerminate();
    }
};

// Set by the window's input callbacks; the frame loop reads and clears it.
bool g_input_seen = false;

bool take_input_seen() { return std::exchange(g_input_seen, false); }

// Paths dropped on the window since the last frame (GLFW hands them over as UTF-8).
std::vector<std::filesystem::path> g_dropped;

// The content scale the window system last reported; applied between frames.
ui_kit::scale::Watch* g_scale_watch = nullptr;

float window_scale(GLFWwindow* window) {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return ui_kit::scale::usable(x, y);
}

void install_input_callbacks(GLFWwindow* window) {
    // Another monitor, or the display setting changed under the window.
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float x, float y) {
        if (g_scale_watch != nullptr) g_scale_watch->report(ui_kit::scale::usable(x, y));
        g_input_seen = true;
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { g_input_seen = true; });
    glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { g_input_seen = true; });
    glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { g_input_seen = true; });
    glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { g_input_seen = true; });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned int) { g_input_seen = true; });
    glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { g_input_seen = true; });
    glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { g_input_seen = true; });
    glfwSetDropCallback(window, [](GLFWwindow*, int count, const char** paths) {
        for (int i = 0; i < count; ++i) g_dropped.push_back(core_utils::utf8_path::from_utf8(paths[i]));
        g_input_seen = true;
    });
}

// How long the loop may sleep before the next frame: forever (< 0) when
// nothing moves.
double wait_time(const ImGuiIO& io, bool converting) {
    if (ImGui::IsAnyMouseDown() || ImGui::IsAnyItemActive()) {
        return k_animation_step;
    }
    // The progress of a running conversion moves without any input.
    if (converting) {
        return k_progress_step;
    }
    if (io.WantTextInput) {
        return k_caret_step;
    }
    return -1.0;
}

// Once the renderer has uploaded the atlas, its 32-bit copy (4 bytes a pixel
// for a 4096-wide atlas) is dead weight; ImGui makes it again from the 8-bit
// pixels if the texture is ever rebuilt.
void drop_uploaded_atlas_copy(ImFontAtlas& atlas) {
    if (atlas.TexPixelsRGBA32 != nullptr) {
        IM_FREE(atlas.TexPixelsRGBA32);
        atlas.TexPixelsRGBA32 = nullptr;
    }
}

// The atlas again with what the font now holds, at the current scale, and
// the renderer's texture of it.
void rebuild_font_texture(ImGuiIO& io, ui_kit::fonts::SystemFont& font) {
    font.build(io);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    drop_uploaded_atlas_copy(*io.Fonts);
}

void render(GLFWwindow* window) {
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.98f, 0.98f, 0.98f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

} // namespace

// Whether a window placed at (x, y) would show at least its title bar's
// corner on a monitor: one remembered on a screen since unplugged would not.
static bool on_some_monitor(int x, int y) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int left = 0, top = 0, width = 0, height = 0;
        glfwGetMonitorWorkarea(monitors[i], &left, &top, &width, &height);
        if (x >= left && y >= top && x + 40 <= left + width && y + 40 <= top + height) return true;
    }
    return false;
}

std::expected<void, std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                            const AppCreator& create) {
    if (glfwInit() == GLFW_FALSE) {
        return std::unexpected("cannot initialise the window system: " + glfw_error_text());
    }
    Session session;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());
    // The size asked for is in points: 1.5 times the pixels at a scale of 1.5,
    // and the system resizes the window when it moves to a monitor of another scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    session.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (session.window == nullptr) {
        return std::unexpected("cannot create the window: " + glfw_error_text());
    }
    if (options.position && on_some_monitor(options.position->first, options.position->second)) {
        glfwSetWindowPos(session.window, options.position->first, options.position->second);
    }
    if (!options.icon.rgba.empty()) {
        GLFWimage icon{options.icon.width, options.icon.height, const_cast<unsigned char*>(options.icon.rgba.data())};
        glfwSetWindowIcon(session.window, 1, &icon);
    }
    glfwMakeContextCurrent(session.window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    session.imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is saved at exit: no window layout file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Ours first: ImGui's back end chains to them.
    install_input_callbacks(session.window);
    session.glfw_backend = ImGui_ImplGlfw_InitForOpenGL(session.window, true);
    session.gl_backend = ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.glfw_backend || !session.gl_backend) {
        return std::unexpected(std::string("cannot start the OpenGL renderer"));
    }

    // The first atlas is built at the window's scale; sizes follow from the
    // style ImGui starts with.
    const float first_scale = window_scale(session.window);
    TLOG_INFO(log_target, "display content scale {:.2f}", first_scale);
    ui_kit::scale::set_current(first_scale);
    const ImGuiStyle unscaled_style = ImGui::GetStyle();
    ui_kit::scale::apply_sizes(ImGui::GetStyle(), unscaled_style, first_scale);
    ui_kit::scale::Watch scale_watch(first_scale);
    g_scale_watch = &scale_watch;
    struct WatchRelease {
        ~WatchRelease() { g_scale_watch = nullptr; }
    } watch_release;

    GlTextures textures;
    auto created = create(io, &textures);
    if (!created) {
        return std::unexpected(created.error());
    }
    MyApp& app = *created->app;
    ui_kit::fonts::SystemFont& font = *created->font;
    ui_kit::fonts::install_tracker(&font.tracker());

    // A desktop test learns from this where to click.
    const std::unique_ptr<ProbeFile> probe = ProbeFile::from_environment();

    int frames_left = k_settle_frames;
    bool was_converting = false;
    while (!app.close_confirmed()) {
        if (glfwWindowShouldClose(session.window) == GLFW_TRUE) {
            if (app.request_close()) break;
            // A run goes on: the app asks whether to stop it first.
            glfwSetWindowShouldClose(session.window, GLFW_FALSE);
            frames_left = std::max(frames_left, k_settle_frames);
        }
        if (frames_left > 0) {
            glfwPollEvents();
            // Input taken in the last frames of a batch still gets frames after
            // it: a click released there changes what the next frame shows.
            if (take_input_seen()) frames_left = k_settle_frames;
        } else {
            const double wait = wait_time(io, app.busy() || app.reading());
            if (wait < 0.0) {
                glfwWaitEvents();
            } else {
                glfwWaitEventsTimeout(wait);
            }
            frames_left = k_settle_frames;
            take_input_seen();
        }
        --frames_left;

        if (!g_dropped.empty()) app.drop_files(std::exchange(g_dropped, {}));

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app.update();
        render(session.window);
        if (probe) probe->end_frame();
        drop_uploaded_atlas_copy(*io.Fonts);

        // Text met characters the atlas lacks, or the display's scale changed:
        // the atlas is built again before the next frame, once for both.
        const bool noted = font.take_noted();
        const std::optional<float> new_scale = scale_watch.take_change();
        if (new_scale) {
            TLOG_INFO(log_target, "display content scale now {:.2f}; font atlas and sizes rebuilt", *new_scale);
            ui_kit::scale::set_current(*new_scale);
            ui_kit::scale::apply_sizes(ImGui::GetStyle(), unscaled_style, *new_scale);
        } else if (noted) {
            TLOG_DEBUG(log_target, "font atlas rebuilt for characters met in the interface");
        }
        if (noted || new_scale) {
            rebuild_font_texture(io, font);
            frames_left = std::max(frames_left, 2);
        }
        if (app.wants_another_frame()) {
            frames_left = std::max(frames_left, 1);
        }
        // A run that has just ended posted its outcome line before it said so,
        // and a page's read has just handed over what it read: frames now
        // show it, without waiting for input.
        const bool converting = app.busy() || app.reading();
        if (was_converting && !converting) {
            frames_left = std::max(frames_left, k_settle_frames);
        }
        was_converting = converting;
    }
    ui_kit::fonts::install_tracker(nullptr);
    if (app.busy()) {
        // The runs were asked to stop; each writes its output whole or not at
        // all, so the window goes now and the process ends once they have.
        TLOG_INFO(log_target, "window closed during a conversion; waiting for it to stop");
        glfwHideWindow(session.window);
        glfwPollEvents();
    }
    if (options.remember_geometry) {
        WindowGeometry geometry;
        glfwGetWindowPos(session.window, &geometry.x, &geometry.y);
        glfwGetWindowSize(session.window, &geometry.width, &geometry.height);
        // Kept in points, as the window is asked for at the next start.
        const float scale = window_scale(session.window);
        geometry.width = static_cast<int>(std::lround(static_cast<float>(geometry.width) / scale));
        geometry.height = static_cast<int>(std::lround(static_cast<float>(geometry.height) / scale));
        options.remember_geometry(geometry);
    }
    created->app.reset();
    return {};
}

} // namespace talvor::desktop
