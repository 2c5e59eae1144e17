/*
 * Builds any one message of a download on its own, without state between calls: packet 0 announces
 * the file, the next ones carry its blocks, and the last gives size and checksum. The caller
 * counts packet up until the result is false, and keeps out.maxsize the same throughout, since the
 * block size follows from it.
 */
#include "net/protocol/program_download.h"

#include "net/protocol/opcodes.h"

#include <algorithm>

bool CL_VM_GetDownloadPacket(zstring_t name, bytes_t file, int crc, int packet, sz_buffer_t& out,
                             protocolversion_t protocol)
{
    // One byte of opcode, four of offset and two of block length.
    constexpr int BLOCK_HEADER_SIZE = 7;
    if (protocol == PROTOCOL_ZW || out.maxsize <= BLOCK_HEADER_SIZE)
        return false;

    // The length travels in 16 bits, hence the cap.
    const size_t block_size = std::min(out.maxsize - BLOCK_HEADER_SIZE, 0xFFFF);
    // Rounds up: 2500 bytes in blocks of 1000 make 3 blocks, so packets 0 to 4. An empty file has
    // none, and packet 1 finishes it.
    const auto blocks = static_cast<int64_t>((file.size() + block_size - 1) / block_size);
    SZ_Clear(out);
    if (packet < 0 || packet > blocks + 1)
        return false;

    if (packet == 0) {
        MSG_WriteByte(out, svc_stufftext);
        MSG_WriteString(out, COM_FormatTemp("\ncl_downloadbegin %zu %s\n", file.size(), name.c_str()));
    } else if (packet <= blocks) {
        const size_t start = (packet - 1) * block_size;
        const bytes_t block = file.subspan(start, std::min(block_size, file.size() - start));
        MSG_WriteByte(out, svc_downloaddata);
        MSG_WriteLong(out, static_cast<int>(start));
        MSG_WriteShort(out, static_cast<int>(block.size()));
        SZ_Write(out, block);
    } else {
        MSG_WriteByte(out, svc_stufftext);
        MSG_WriteString(out, COM_FormatTemp("\ncl_downloadfinished %zu %d\n", file.size(), crc));
    }
    return true;
}
