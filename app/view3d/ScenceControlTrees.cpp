// The scene model's tree colouring of the point layer.
#include "ScenceControl.h"

#include "LASIO.h"

void ScenceControl::SetTreeIdColour() {}
void ScenceControl::ColourByTrees(OmbrioIO::CLASIO&) {}
