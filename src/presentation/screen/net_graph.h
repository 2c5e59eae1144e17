// shownetgraph: the sizes of the last four seconds' packets, of the client and of a local server.
#pragma once

void SCR_NetGraph_Init();
void SCR_DrawNetGraph();
