/*
 * Defines the one string that the header declares as extern.
 */
#include "LastDirectory.h"

QString LastDirectory;
