// The map's baked light on the entities that have no lightmaps.
#pragma once

// For those that the view can see, and for those that may throw a shadow into it.
void R_View_UpdateEntityLighting();
