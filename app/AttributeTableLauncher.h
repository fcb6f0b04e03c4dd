// Opens a table file in its own attribute table window.
#pragma once

#include <QString>

void OpenAttributeTable(const QString& path);
