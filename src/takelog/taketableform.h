#pragma once

// The take panel's generated form (Ui::TakeTable), for code outside the take log library that
// reaches the panel's widgets through TakeTable::form(). Including the generated header from
// another target directly would make that target's AutoUic look for the form file beside its
// own sources.
#include "ui_taketable.h"
