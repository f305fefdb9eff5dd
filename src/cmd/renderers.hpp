#pragma once
// The pretty-mode renderers of the commands: each draws one reply payload (outside input, any
// bytes) as lines and tables. Declared here so every one can be driven on its own (the
// renderers' fuzzing harness).
#include <cstdint>
#include <string>
#include <string_view>

#include "output/output.hpp"

namespace vidrune::cmd {

void renderModels(output::Output& out, std::string_view payload);
void renderQuote(output::Output& out, std::string_view payload);
void renderProjects(output::Output& out, std::string_view payload);     // list_tasks, video types
void renderSourceTasks(output::Output& out, std::string_view payload);  // list_tasks, breakdown/download
void renderImages(output::Output& out, std::string_view payload);       // list_images
void renderQuery(output::Output& out, std::string_view payload, int64_t id, const std::string& type);
// The lines of an accepted image submission (the raw reply when it names no task); the resume
// hint is left out when polling follows.
void renderImageSubmission(output::Output& out, std::string_view payload, bool polling);

}  // namespace vidrune::cmd
