// The CD drive. This platform has none: every operation reports that it failed or found nothing.
#pragma once

inline int CDAudio_SysGetAudioDiskInfo()
{
    return -1; // no disc
}
inline int CDAudio_SysPlay(int, bool)
{
    return -1;
}
inline int CDAudio_SysStop()
{
    return -1;
}
inline int CDAudio_SysPause()
{
    return -1;
}
inline int CDAudio_SysResume()
{
    return -1;
}
inline float CDAudio_SysGetVolume()
{
    return -1;
}
inline void CDAudio_SysSetVolume(float) {}
inline void CDAudio_SysEject() {}
inline void CDAudio_SysCloseDoor() {}
inline int CDAudio_SysUpdate()
{
    return -1;
}
inline void CDAudio_SysInit() {}
inline int CDAudio_SysStartup()
{
    return -1;
}
inline void CDAudio_SysShutdown() {}
