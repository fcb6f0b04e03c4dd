// Opens a table file in its own attribute table window.
#pragma once

#include <QString>

void OpenAttributeTable(const QString& path);

// Closes every attribute table window, so none outlives the main window.
void CloseAttributeTables();
