#pragma once
// Each command unit registers its flags on its own command object and adds it to the root.
#include "cli/command.hpp"

namespace vidrune::cmd {

void registerBreakdown(cli::Command& root);
void registerConfig(cli::Command& root);
void registerDownload(cli::Command& root);
void registerImage(cli::Command& root);
void registerListImages(cli::Command& root);
void registerListTasks(cli::Command& root);
void registerModels(cli::Command& root);
void registerProductVideo(cli::Command& root);
void registerQueryTask(cli::Command& root);
void registerQuote(cli::Command& root);
void registerReplicate(cli::Command& root);
void registerUpdate(cli::Command& root);
void registerVersion(cli::Command& root);
void registerKorvaneCommands(cli::Command& root);

}  // namespace vidrune::cmd
