#pragma once

// The main window's generated form (Ui::MainWindow), for code outside this library that reaches
// the window's actions, menus and docks through MainWindow::form(). Including the generated
// header from another target directly would make that target's AutoUic look for the form file
// beside its own sources.
#include "ui_mainwindow.h"
