// merge-book as the window runs it: the processing step starts the engine on
// its worker thread and frames are drawn at the window's pace while it runs,
// with the program's default logging (debug and above to log/server.log; the
// per-cell trace records stay out).
//
//     gui_path_bench OUTPUT INPUT...
//
// Prints the run's wall time, the frames drawn and the CPU time per frame.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include <imgui.h>

#include <core_utils/heap.hpp>
#include <core_utils/log.hpp>

#include "logic/config.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "ui/trans/modes.hpp"
#include "ui/trans/stacking/steps.hpp"
#include "utils/xlsx/path.hpp"

namespace {

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gui_path_bench OUTPUT INPUT...\n");
        return 2;
    }
    // The heap as the window sets it up.
    core_utils::heap::set_up();
    if (auto logging = core_utils::log::init(); !logging) {
        std::fprintf(stderr, "%s\n", logging.error().c_str());
        return 1;
    }
    namespace trans = talvorlib::ui::trans;
    using Mode = talvorlib::logic::config::MultiToSingleBook;
    Mode files;
    files.output_file = talvorlib::utils::xlsx::path::from_utf8(argv[1]);
    for (int i = 2; i < argc; ++i) files.input_files.push_back(talvorlib::utils::xlsx::path::from_utf8(argv[i]));
    talvorlib::logic::config::AppConfig config(files);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(860.0f, 600.0f);
    io.DeltaTime = 1.0f / 20.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    talvorlib::defs::event::AppEventHandler handler;
    // The processing step as the wizard of "多薄提取为单薄" has it.
    const trans::modes::Mode& mode = *trans::modes::find_mode(talvorlib::defs::config::PageID::MultiToSingleBook);
    trans::StepProcess step("步骤 3: 处理文件", mode.process);
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        (void)step.content(&handler, config);
        ImGui::End();
        ImGui::Render();
    };

    const auto start = std::chrono::steady_clock::now();
    // The job the mode's processing step starts on "开始处理".
    const std::optional<trans::ProcessOrder> order = mode.process(config);
    if (!order || !order->job_with_log) {
        std::fprintf(stderr, "the mode has no job to start\n");
        return 1;
    }
    trans::start_processing(&handler, order->file_count, order->job_with_log(handler.sender()), order->completion);
    int frames = 0;
    double frame_cpu = 0.0, worst = 0.0;
    while (handler.busy()) {
        const double before = thread_cpu_ms();
        frame();
        const double spent = thread_cpu_ms() - before;
        frame_cpu += spent;
        worst = std::max(worst, spent);
        ++frames;
        // The window's pace while a conversion runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frame();
    const auto& logs = handler.logs();
    const bool ok = !logs.empty() &&
                    std::get<talvorlib::defs::event::MyEvent::Log>(logs.back().value).field.message.starts_with("处理完成");
    std::printf("gui-path merge-book: %.3f s, %d frames, %.3f ms CPU per frame (worst %.3f ms), %s\n", seconds, frames,
                frames ? frame_cpu / frames : 0.0, worst, ok ? "output written" : "FAILED");
    ImGui::DestroyContext();
    core_utils::log::flush();
    return ok ? 0 : 1;
}
