// Exporting a model in editable text formats.
#pragma once

// The "modeldecompile" command.
void Mod_Decompile_f();
