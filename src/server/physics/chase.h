// How a monster finds its way toward a goal: by trying the eight compass directions, the promising ones first.
#pragma once

// The builtin: moves `self` one step of the given length toward its goaltarget.
void SV_MoveToGoal();
