// The lines along the bottom of the screen: the text of the infobar command, and the progress of downloads.
#pragma once

#include "net/http/downloads.h"

void SCR_InfoBar_Init();
// Once a frame.
void SCR_AgeInfoBar(double seconds);

// The lines of this moment. The console leaves their height free.
class infobar_t {
public:
    int height() const;
    void draw() const;

private:
    curl_summary_t http = Curl_GetDownloadInfo();
};
