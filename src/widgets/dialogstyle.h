#pragma once

// The look of the program's dialogs, which open over the dark main window: dark panels, light
// text, light grey fields with black text, drawn check boxes. A dialog sets it as its own style
// sheet (a dialog's own sheet wins over its parent's), so it reads the same alone and inside the
// window. Header only: the VeskApp module's forms use it without linking the widgets.
namespace DialogStyle {

inline constexpr char kSheet[] =
    "QDialog { background: #262626; }"
    "QLabel, QCheckBox, QGroupBox { color: #dcdcdc; background: transparent; }"
    "QLabel:disabled, QCheckBox:disabled, QGroupBox:disabled { color: #808080; }"
    // Drawn boxes: a light tick on a light box would not read on any palette.
    "QCheckBox::indicator, QGroupBox::indicator { width: 12px; height: 12px; border: 1px solid #111; "
    "border-radius: 2px; background: #a6a6a6; }"
    "QCheckBox::indicator:checked, QGroupBox::indicator:checked { background: qradialgradient(cx: 0.5, "
    "cy: 0.5, radius: 0.6, fx: 0.5, fy: 0.5, stop: 0 #2a62b8, stop: 0.55 #2a62b8, stop: 0.6 #a6a6a6); }"
    "QCheckBox::indicator:disabled, QGroupBox::indicator:disabled { background: #4a4a4a; }"
    "QCheckBox::indicator:checked:disabled, QGroupBox::indicator:checked:disabled { background: "
    "qradialgradient(cx: 0.5, cy: 0.5, radius: 0.6, fx: 0.5, fy: 0.5, stop: 0 #777, stop: 0.55 #777, "
    "stop: 0.6 #4a4a4a); }"
    "QGroupBox { border: 1px solid #444; border-radius: 3px; margin-top: 1.2em; padding-top: 4px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
    "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { background: #a6a6a6; color: black; "
    "border: 1px solid #111; border-radius: 2px; padding: 1px 4px; min-height: 1.3em; }"
    "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled { "
    "background: #4a4a4a; color: #909090; }"
    "QComboBox QAbstractItemView { background: #a6a6a6; color: black; "
    "selection-background-color: #1d3e6e; selection-color: white; }"
    "QListWidget { background: #111; color: #dcdcdc; border: 1px solid #000; }"
    "QListWidget::item { padding: 3px; }"
    "QListWidget::item:selected { color: white; background: qlineargradient(x1: 0, y1: 0, x2: 0, "
    "y2: 1, stop: 0 #2a5597, stop: 1 #163262); }"
    "QDialogButtonBox QPushButton { color: white; min-width: 70px; padding: 3px 10px; "
    "border: 1px solid #000; border-radius: 3px; background: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0 #3a3d3e, stop: 1 #101010); }"
    "QDialogButtonBox QPushButton:disabled { color: #777; }";

} // namespace DialogStyle
