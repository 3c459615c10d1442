#pragma once
// RegisterAssessmentCommands: the assessment area's rows of the built-in command module: the
// assessment ("PluginApuracao"), the adjustments ("PluginEstorno") and the other revenues
// ("PluginOutraReceita"), each a docked screen.

void RegisterAssessmentCommands();
