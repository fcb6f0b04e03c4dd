// The scene model's segmentation overlap display.
#include "ScenceControl.h"

void ScenceControl::ShowOverlap() {}
void ScenceControl::DrawOverlap() {}
