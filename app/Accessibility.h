#pragma once
// What a screen reader finds of the main window: the window itself as a frame
// (a bare top-level widget would be a filler), and tool buttons whose press
// action returns at once. Qt's own tool-button interface clicks synchronously,
// so a press that opens a modal window would answer only once that window
// closed, and a screen reader waiting for the answer would hang.
class QWidget;

// Installs the interfaces for the main window class named windowClass and its
// tool buttons; idempotent.
void InstallMainWindowAccessibility(const char* windowClass);
