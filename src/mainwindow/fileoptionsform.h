#pragma once

// The load dialog's generated form (Ui::FileOptions), for code outside this library that
// reaches the dialog's widgets through FileOptions::form(). Including the generated header
// directly would make that target's AutoUic look for the form file beside its own sources.
#include "ui_fileoptions.h"
