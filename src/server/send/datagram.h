// The server's output of each tick.
#pragma once

// Tells everybody of changed names, colours and scores, and sends each client a datagram if its rate allows.
// Needs the server machine to be current.
void SV_SendClientMessages();
