// Recordings as AVI files with the OpenDML extensions: I420 pictures and 16-bit stereo PCM. Into a file that can be
// positioned the sizes are filled in afterwards and the indexes follow the data; into one that cannot (a pipe), every
// size is written in advance and each chunk is wrapped in a RIFF of its own, so the file is written front to back.
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/math/numbers.h"
#include "core/memory.h"
#include "core/message.h"
#include "presentation/capture/state.h"

#include <algorithm>
#include <tuple>

namespace {

// Four is what the headers need: RIFF, "hdrl", "strl" and "strh" are open at the same time. One
// more level of nesting stops the program in SCR_CaptureVideo_RIFF_Push.
constexpr int MAX_CHUNK_LEVELS = 4;
// A finished RIFF takes one record per stream, so this bounds the number of RIFFs that a super
// index can list. At 16 bytes a record it reserves 10,240 bytes for each stream.
constexpr int SUPER_INDEX_ENTRIES = 640;
constexpr int INDEX_ENTRY_SIZE = 16;
// A RIFF stays below 1 GiB, with room for its indexes.
constexpr int64_t RIFF_SIZE_LIMIT = 0x3FFFFFC0;
// Uncompressed pictures and PCM depend on no earlier chunk, so every index entry carries this
// flag.
constexpr int AVIIF_KEYFRAME = 0x10;
constexpr int AVIF_HASINDEX_INTERLEAVED_TRUSTCKTYPE = 0x910;
constexpr uint32_t UNKNOWN_LENGTH = 0xFFFFFFFF;

// Exact sizes of the header chunks, headers included, for a file that cannot be positioned.
constexpr int AVIH_CHUNK = 8 + 56;
constexpr int STRH_CHUNK = 8 + 56;
constexpr int VIDEO_STRF_CHUNK = 8 + 40;
constexpr int SOUND_STRF_CHUNK = 8 + 18;
constexpr int VPRP_CHUNK = 8 + 68;
constexpr int DMLH_CHUNK = 8 + 4;
constexpr int LIST_HEADER = 12;
// The super index is left out: it is written only into a file that can be positioned, and there
// the list's size is filled in later. The sum is 12 + 64 + 48 + 76 = 200 bytes.
constexpr int VIDEO_STRL = LIST_HEADER + STRH_CHUNK + VIDEO_STRF_CHUNK + VPRP_CHUNK;
constexpr int SOUND_STRL = LIST_HEADER + STRH_CHUNK + SOUND_STRF_CHUNK;
constexpr int ODML_LIST = LIST_HEADER + DMLH_CHUNK;

// A size hint for a chunk whose size is filled in when it closes.
constexpr int64_t SIZE_LATER = -1;

// State of one recording, kept from SCR_CaptureVideo_Avi_BeginVideo to
// SCR_CaptureVideo_Avi_EndVideo. The headers record the offsets of fields whose values are known
// only later, and the end of a RIFF or of the recording patches them. The chunk stack mirrors the
// chunks now open: between data chunks it stands at 2 (RIFF and "movi") in a file that can be
// positioned, and at 0 in a pipe.
struct avi_writer_t {
    // Doubles as the mark that the first RIFF is still open. A real offset cannot be 0, because
    // the RIFF header comes before it.
    int64_t frames_offset = 0; // 0 once the first RIFF is finished
    int64_t video_length_offset = 0;
    int64_t odml_frames_offset = 0;
    int64_t audio_length_offset = 0;
    int audio_super_count = 0;
    int64_t audio_super_count_offset = 0; // 0 when there is no super index
    int64_t audio_super_entries_offset = 0;
    int video_super_count = 0;
    int64_t video_super_count_offset = 0;
    int64_t video_super_entries_offset = 0;
    int64_t movi_base = 0; // of the "movi" code of the current RIFF's movi list
    // Chunk sizes and index offsets are worked out from this count, so every appended byte has to
    // go through WriteRaw.
    int64_t position = 0;  // bytes appended so far; rewrites do not count
    int video_chunks = 0;  // pictures written so far, repeats included
    bool seekable = false;
    fixed_buffer_t<128> riff_buffer;                  // every header passes through it
    // Holds 16 bytes per data chunk: code, flags, offset from the "movi" code, size. Both the
    // "idx1" chunk and the standard indexes are made from it, so it may be cleared only after both
    // are written.
    pool_vector_t<uint8_t> index_buffer{tempmempool}; // legacy entries of the current RIFF

    int stack_level = 0;
    int64_t stack_start[MAX_CHUNK_LEVELS] = {}; // of the first byte behind the chunk's header
    int64_t stack_size_hint[MAX_CHUNK_LEVELS] = {};
    // Only the pointers are kept, so a code must outlive its chunk, as the string literals passed
    // here do.
    const char* stack_code[MAX_CHUNK_LEVELS] = {};

    pool_vector_t<uint8_t> picture{tempmempool}; // the I420 frame
    pool_vector_t<uint8_t> sound{tempmempool};   // a block of 16-bit pairs
};

// Valid only while a recording is open: the writer is created in SCR_CaptureVideo_Avi_BeginVideo
// and is null again after SCR_CaptureVideo_Avi_EndVideo.
avi_writer_t& Avi(capturevideostate_t& capture)
{
    return *static_cast<avi_writer_t*>(capture.writer);
}

// Bytes of one I420 picture: a full luma plane and two chroma planes. For 640x480 that is 307,200
// + 2 * 76,800 = 460,800.
int FrameSize(const capturevideostate_t& capture)
{
    return capture.width * capture.height +
           2 * SCR_CaptureVideo_ChromaSize(capture.width) * SCR_CaptureVideo_ChromaSize(capture.height);
}

// Goes past riff_buffer, so the buffer must be flushed first, or headers still waiting in it would
// land behind this data. A failed write only sets write_error, which SCR_CaptureVideo_Frame looks
// at after each picture; the position advances all the same.
void WriteRaw(capturevideostate_t& capture, bytes_t data)
{
    if (!FS_Write(capture.file, data))
        capture.write_error = true;
    Avi(capture).position += int64_t(data.size());
}

void SCR_CaptureVideo_RIFF_Flush(capturevideostate_t& capture)
{
    sz_buffer_t& buffer = Avi(capture).riff_buffer;
    if (!buffer.empty()) {
        WriteRaw(capture, buffer.bytes());
        SZ_Clear(buffer);
    }
}

// Makes room by writing the buffer out, so one item may not be longer than the whole 128 bytes.
// Longer data goes to WriteRaw.
sz_buffer_t& RoomFor(capturevideostate_t& capture, size_t length)
{
    if (size_t(Avi(capture).riff_buffer.room()) < length)
        SCR_CaptureVideo_RIFF_Flush(capture);
    return Avi(capture).riff_buffer;
}

void SCR_CaptureVideo_RIFF_Write32(capturevideostate_t& capture, uint32_t value)
{
    MSG_WriteLong(RoomFor(capture, 4), int(value));
}

void Write16(capturevideostate_t& capture, int value)
{
    MSG_WriteShort(RoomFor(capture, 2), value);
}

void Write8(capturevideostate_t& capture, int value)
{
    MSG_WriteByte(RoomFor(capture, 1), value);
}

// Low word first, as the little-endian format wants it.
void Write64(capturevideostate_t& capture, int64_t value)
{
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(value));
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(uint64_t(value) >> 32));
}

void WriteCode(capturevideostate_t& capture, std::string_view code)
{
    MSG_WriteUnterminatedString(RoomFor(capture, code.size()), code);
}

void WriteZeros(capturevideostate_t& capture, int words)
{
    for (int i = 0; i < words; i++)
        SCR_CaptureVideo_RIFF_Write32(capture, 0);
}

// The exact position, with the buffer written out.
int64_t Offset(capturevideostate_t& capture)
{
    SCR_CaptureVideo_RIFF_Flush(capture);
    return Avi(capture).position;
}

// Replaces a 32-bit field that is already in the file, when the file can be positioned there.
void Patch32(capturevideostate_t& capture, int64_t offset, uint32_t value)
{
    uint8_t bytes[4];
    COM_PutLittleLong(bytes, int(value));
    // Where the seek fails nothing is written and no error is set. Going back to the end matters,
    // since the appending code does not seek for itself.
    if (FS_Seek(capture.file, offset) && !FS_Write(capture.file, bytes))
        capture.write_error = true;
    (void)FS_Seek(capture.file, 0, SEEK_END);
}

// Opens a chunk; SCR_CaptureVideo_RIFF_Pop closes it. The hint counts the content without the list
// type, and SIZE_LATER goes into the file as 0xFFFFFFFF until the chunk closes.
void SCR_CaptureVideo_RIFF_Push(capturevideostate_t& capture, const char* code, const char* list_type,
                                int64_t size_hint)
{
    avi_writer_t& avi = Avi(capture);
    // The list type is part of the chunk's content, so an exact size grows by its four bytes.
    // SIZE_LATER is negative and has to stay as it is, or Pop would not know it again.
    if (list_type && size_hint >= 0)
        size_hint += 4;
    WriteCode(capture, code);
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(size_hint));
    // The flush brings the position to the first byte behind the header, which is stored below as
    // the chunk's start. The list type is written after that and so counts towards the size.
    SCR_CaptureVideo_RIFF_Flush(capture);
    if (avi.stack_level >= MAX_CHUNK_LEVELS)
        Sys_Error("SCR_CaptureVideo_RIFF_Push: RIFF stack overflow\n");
    avi.stack_size_hint[avi.stack_level] = size_hint;
    avi.stack_start[avi.stack_level] = avi.position;
    avi.stack_code[avi.stack_level] = code;
    avi.stack_level++;
    if (list_type)
        WriteCode(capture, list_type);
}

void WarnOfSizeHint(const avi_writer_t& avi, int64_t hint, int size)
{
    Con_Printf("WARNING: invalid size hint %d when writing video data (actual size: %d)\n", int(hint), size);
    // Pop has already lowered the level, so the entry at stack_level is the chunk being closed;
    // hence the loop includes it.
    for (int level = 0; level <= avi.stack_level; level++)
        Con_Printf("  RIFF level %d = %s\n", level, avi.stack_code[level]);
}

// Closes the innermost chunk. Its size is taken before the padding byte is added, so the chunk's
// own field leaves that byte out while the parent's size includes it.
void SCR_CaptureVideo_RIFF_Pop(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    avi.stack_level--;
    SCR_CaptureVideo_RIFF_Flush(capture);
    const int64_t hint = avi.stack_size_hint[avi.stack_level];
    const int size = int(avi.position - avi.stack_start[avi.stack_level]);
    if (size != hint) {
        if (hint != SIZE_LATER)
            WarnOfSizeHint(avi, hint, size);
        uint8_t bytes[4];
        COM_PutLittleLong(bytes, size);
        // The size field ends where the content starts, so it is found from the end of the file:
        // with 100 bytes of content it lies 104 bytes back.
        if (FS_Seek(capture.file, -(int64_t(size) + 4), SEEK_END) && !FS_Write(capture.file, bytes))
            capture.write_error = true;
        (void)FS_Seek(capture.file, 0, SEEK_END);
    }
    // Chunks start at even offsets. Callers that give exact sizes for the enclosing chunks must
    // count this byte themselves.
    if (avi.position & 1) {
        Write8(capture, 0);
        SCR_CaptureVideo_RIFF_Flush(capture);
    }
}

// Must be called before the chunk is pushed: the offset then points at the chunk's header, and the
// stack level is still 2. The first chunk of a RIFF gets offset 4, right behind the "movi" code.
void SCR_CaptureVideo_RIFF_IndexEntry(capturevideostate_t& capture, const char* code, int size)
{
    avi_writer_t& avi = Avi(capture);
    if (!avi.seekable)
        Host_Error("SCR_CaptureVideo_RIFF_IndexEntry called on non-seekable AVI");
    if (avi.stack_level != 2)
        Sys_Error("SCR_Capturevideo_RIFF_IndexEntry: RIFF stack level is %i (should be 2)\n", avi.stack_level);
    const int64_t offset = Offset(capture) - avi.movi_base;
    uint8_t entry[INDEX_ENTRY_SIZE];
    std::copy_n(code, 4, entry);
    COM_PutLittleLong(entry + 4, AVIIF_KEYFRAME);
    COM_PutLittleLong(entry + 8, int(offset));
    COM_PutLittleLong(entry + 12, size);
    avi.index_buffer.insert(avi.index_buffer.end(), std::begin(entry), std::end(entry));
}

// Where one stream's super index lies in the file. `count` points into the writer, so the
// increment in EnterInSuperIndex outlasts this temporary.
struct super_index_t {
    int64_t count_offset;
    int* count;
    int64_t entries_offset;
};

using index_entries_t = std::vector<std::span<const uint8_t>>;

// The legacy entries of the current RIFF for chunks of one kind.
index_entries_t EntriesOfKind(std::span<const uint8_t> index_buffer, const char* chunk_code)
{
    index_entries_t own;
    for (size_t at = 0; at < index_buffer.size(); at += INDEX_ENTRY_SIZE) {
        if (std::equal(chunk_code, chunk_code + 4, index_buffer.begin() + at))
            own.push_back(index_buffer.subspan(at, INDEX_ENTRY_SIZE));
    }
    return own;
}

// Each chunk by its offset from the movi list's code and its size, without the key frame bit.
void WriteStandardIndex(capturevideostate_t& capture, const char* index_code, const char* chunk_code,
                        const index_entries_t& entries)
{
    const int count = int(entries.size());
    SCR_CaptureVideo_RIFF_Push(capture, index_code, nullptr, 24 + 8 * count);
    // Two 32-bit words per entry, matching the two writes in the loop below.
    Write16(capture, 2);
    Write8(capture, 0);
    Write8(capture, 1);
    SCR_CaptureVideo_RIFF_Write32(capture, count);
    WriteCode(capture, chunk_code);
    // The entries' offsets are 32 bits wide and count from this 64-bit base, so a chunk far into a
    // long file can still be reached.
    Write64(capture, Avi(capture).movi_base);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    for (const auto& entry : entries) {
        // A legacy entry points at the chunk's header, a standard one at its data 8 bytes further
        // on: offset 4 becomes 12.
        SCR_CaptureVideo_RIFF_Write32(capture, COM_GetLittleLong(entry.data() + 8) + 8);
        // In this kind of index a set top bit marks a chunk that is not a key frame, so clearing
        // it makes each one a key frame.
        SCR_CaptureVideo_RIFF_Write32(capture, COM_GetLittleLong(entry.data() + 12) & 0x7FFFFFFF);
    }
    SCR_CaptureVideo_RIFF_Pop(capture);
}

// Fills in the super index's next record, for the standard index written at `chunk_offset`, and counts it there.
void EnterInSuperIndex(capturevideostate_t& capture, const super_index_t& super, int64_t chunk_offset,
                       int64_t chunk_size, int count)
{
    uint8_t record[16];
    COM_PutLittleLong(record, int(chunk_offset));
    COM_PutLittleLong(record + 4, int(uint64_t(chunk_offset) >> 32));
    COM_PutLittleLong(record + 8, int(chunk_size));
    COM_PutLittleLong(record + 12, count);
    // Records are filled in order: the third RIFF finds a count of 2 and goes 32 bytes behind the
    // first record.
    if (FS_Seek(capture.file, super.entries_offset + 16 * int64_t(*super.count)) && !FS_Write(capture.file, record))
        capture.write_error = true;
    if (FS_Seek(capture.file, super.count_offset)) {
        uint8_t in_use[4];
        COM_PutLittleLong(in_use, ++*super.count);
        if (!FS_Write(capture.file, in_use))
            capture.write_error = true;
    }
    (void)FS_Seek(capture.file, 0, SEEK_END);
}

// A standard index of the current RIFF's chunks of one kind, entered into that kind's super index.
void SCR_CaptureVideo_RIFF_MakeIxChunk(capturevideostate_t& capture, const char* index_code, const char* chunk_code,
                                       const super_index_t& super)
{
    const avi_writer_t& avi = Avi(capture);
    const int64_t chunk_offset = Offset(capture);
    if (!avi.seekable)
        Host_Error("SCR_CaptureVideo_RIFF_MakeIxChunk called on non-seekable AVI");
    // With all reserved records used, a further RIFF gets no standard index, as nothing could
    // refer to it.
    if (*super.count >= SUPER_INDEX_ENTRIES)
        return;

    const index_entries_t entries = EntriesOfKind(avi.index_buffer, chunk_code);
    WriteStandardIndex(capture, index_code, chunk_code, entries);
    // The size entered is that of the whole chunk with its header: for 100 entries 8 + 24 + 800 =
    // 832 bytes.
    EnterInSuperIndex(capture, super, chunk_offset, Offset(capture) - chunk_offset, int(entries.size()));
}

// Closes the current RIFF. The order matters: "movi" is closed first so that the indexes lie
// behind it but still inside the RIFF, and the entries are cleared only when the indexes have been
// written.
void SCR_CaptureVideo_RIFF_Finish(capturevideostate_t& capture, bool final)
{
    avi_writer_t& avi = Avi(capture);
    SCR_CaptureVideo_RIFF_Pop(capture); // movi
    if (avi.video_super_count_offset) {
        SCR_CaptureVideo_RIFF_MakeIxChunk(
            capture, "ix00", "00dc",
            {avi.video_super_count_offset, &avi.video_super_count, avi.video_super_entries_offset});
    }
    if (avi.audio_super_count_offset) {
        SCR_CaptureVideo_RIFF_MakeIxChunk(
            capture, "ix01", "01wb",
            {avi.audio_super_count_offset, &avi.audio_super_count, avi.audio_super_entries_offset});
    }
    // The legacy index is written only when the whole recording fitted into one RIFF. After the
    // first RIFF has been finished, frames_offset is 0 and the standard indexes alone remain.
    if (final && avi.frames_offset) {
        SCR_CaptureVideo_RIFF_Push(capture, "idx1", nullptr, int64_t(avi.index_buffer.size()));
        SCR_CaptureVideo_RIFF_Flush(capture);
        WriteRaw(capture, avi.index_buffer);
        SCR_CaptureVideo_RIFF_Pop(capture);
    }
    avi.index_buffer.clear();
    while (avi.stack_level > 0)
        SCR_CaptureVideo_RIFF_Pop(capture);
    SCR_CaptureVideo_RIFF_Flush(capture);

    // A picture written several times over may fill a RIFF partway, so the front end's count is not yet the file's.
    if (avi.frames_offset) {
        Con_DevPrintf("Finishing first chunk (%d frames)\n", avi.video_chunks);
        // This field of the main header counts the pictures of the first RIFF; the total goes into
        // the stream header and "dmlh" at the end.
        Patch32(capture, avi.frames_offset, avi.video_chunks);
        avi.frames_offset = 0;
    } else {
        Con_DevPrintf("Finishing another chunk (%d frames)\n", avi.video_chunks);
    }
}

// Before a data chunk of `size` bytes: a RIFF that would pass the limit is finished, and an "AVIX" follows it.
void SCR_CaptureVideo_RIFF_OverflowCheck(capturevideostate_t& capture, int size)
{
    avi_writer_t& avi = Avi(capture);
    if (avi.stack_level != 2)
        Sys_Error("SCR_CaptureVideo_RIFF_OverflowCheck: chunk stack leakage!\n");
    const int64_t index_size = int64_t(avi.index_buffer.size());
    // Adds up what is written, the RIFF's own header, the new chunk with its header, and the index
    // entries twice: once for "idx1" and once for the standard indexes, whose entries take half as
    // much. At 640x480 without sound each picture adds 460,808 bytes and 32 for indexes, so a RIFF
    // holds some 2,300 pictures.
    const int64_t projected = (Offset(capture) - avi.stack_start[0]) + 8 + (size + 8) + index_size + 8 + index_size;
    if (projected > RIFF_SIZE_LIMIT) {
        SCR_CaptureVideo_RIFF_Finish(capture, false);
        SCR_CaptureVideo_RIFF_Push(capture, "RIFF", "AVIX", SIZE_LATER);
        SCR_CaptureVideo_RIFF_Push(capture, "LIST", "movi", SIZE_LATER);
        // Later entries have to count from the new list, so the base moves along with it.
        avi.movi_base = avi.stack_start[1];
    }
}

// Writes one picture or one block of sound. The overflow check comes before the index entry,
// because it may finish the RIFF and clear the entries; the new chunk must be listed in the RIFF
// that holds it.
void WriteDataChunk(capturevideostate_t& capture, const char* code, bytes_t data)
{
    const int size = int(data.size());
    if (Avi(capture).seekable) {
        SCR_CaptureVideo_RIFF_OverflowCheck(capture, size);
        SCR_CaptureVideo_RIFF_IndexEntry(capture, code, size);
        SCR_CaptureVideo_RIFF_Push(capture, code, nullptr, size);
        SCR_CaptureVideo_RIFF_Flush(capture);
        WriteRaw(capture, data);
        SCR_CaptureVideo_RIFF_Pop(capture);
        return;
    }
    const int pad = size & 1;
    // Exact sizes, without the list types that Push adds. For 101 bytes of data the pad is 1 and
    // the hints are 122, 110 and 101; the file gets 126, 114 and 101.
    SCR_CaptureVideo_RIFF_Push(capture, "RIFF", "AVIX", size + 20 + pad);
    SCR_CaptureVideo_RIFF_Push(capture, "LIST", "movi", size + 8 + pad);
    SCR_CaptureVideo_RIFF_Push(capture, code, nullptr, size);
    SCR_CaptureVideo_RIFF_Flush(capture);
    WriteRaw(capture, data);
    for (int level = 0; level < 3; level++)
        SCR_CaptureVideo_RIFF_Pop(capture);
}

// Converts the picture once and writes it `count` times, so that a picture standing for several
// frames keeps the video in time. Each copy may start a new RIFF, so video_chunks goes up only
// after a copy is written.
void SCR_CaptureVideo_Avi_VideoFrames(capturevideostate_t& capture, int count)
{
    avi_writer_t& avi = Avi(capture);
    const int chroma_width = SCR_CaptureVideo_ChromaSize(capture.width);
    const int luma = capture.width * capture.height;
    const int chroma = chroma_width * SCR_CaptureVideo_ChromaSize(capture.height);
    const std::span<uint8_t> picture(avi.picture);
    SCR_CaptureVideo_ConvertFrameToYUV(capture, {.y = picture.first(luma),
                                                 .u = picture.subspan(luma, chroma),
                                                 .v = picture.subspan(luma + chroma, chroma),
                                                 .y_stride = capture.width,
                                                 .uv_stride = chroma_width});
    for (int i = 0; i < count; i++) {
        WriteDataChunk(capture, "00dc", avi.picture);
        avi.video_chunks++;
    }
}

// Turns the mixer's pairs into 16-bit samples, four bytes a pair, and writes each call's block as
// one chunk. Values out of range are clamped, not wrapped: 40000 becomes 32767.
void SCR_CaptureVideo_Avi_SoundFrame(capturevideostate_t& capture, std::span<const capture_frame_t> frames)
{
    avi_writer_t& avi = Avi(capture);
    avi.sound.resize(frames.size() * 4);
    // The file is always stereo: mono output is heard on both sides, not on the left alone.
    const size_t right = capture.sound_channels == 1 ? 0 : 1;
    for (size_t i = 0; i < frames.size(); i++) {
        COM_PutLittleShort(&avi.sound[i * 4], std::clamp(frames[i][0], -32768, 32767));
        COM_PutLittleShort(&avi.sound[i * 4 + 2], std::clamp(frames[i][right], -32768, 32767));
    }
    WriteDataChunk(capture, "01wb", avi.sound);
}

void SCR_CaptureVideo_Avi_EndVideo(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    if (avi.seekable) {
        SCR_CaptureVideo_RIFF_Finish(capture, true);
        // Both fields take the total over all RIFFs. In a pipe they keep UNKNOWN_LENGTH, and there
        // is nothing to finish, since every chunk was closed as it was written.
        Patch32(capture, avi.video_length_offset, avi.video_chunks);
        Patch32(capture, avi.odml_frames_offset, avi.video_chunks);
        if (capture.sound_rate)
            Patch32(capture, avi.audio_length_offset, uint32_t(capture.sound_frames));
    }
    // Closing may be the first time that a failed write shows, so its result counts as a write
    // error too.
    if (!FS_Close(capture.file))
        capture.write_error = true;
    capture.file = {};
    // The writer was built by placement new in pool memory, so its destructor is called by hand to
    // give back the buffers before the memory itself is freed.
    avi.~avi_writer_t();
    Mem_Free(capture.writer);
    capture.writer = nullptr;
}

// Opens a chunk with its exact size, or, in a file that can be positioned, with the size to be filled in later.
void PushLater(capturevideostate_t& capture, const char* code, const char* list_type, int64_t exact_size)
{
    SCR_CaptureVideo_RIFF_Push(capture, code, list_type, Avi(capture).seekable ? SIZE_LATER : exact_size);
}

void WriteMainHeader(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    SCR_CaptureVideo_RIFF_Push(capture, "avih", nullptr, 56);
    // Microseconds per saved picture. With 30 fps and a step of 2 the frame rate is 60, and
    // 1000000 / (60 / 2) gives 33333.
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(1000000 / (capture.frame_rate / capture.frame_step)));
    WriteZeros(capture, 2);
    SCR_CaptureVideo_RIFF_Write32(capture, AVIF_HASINDEX_INTERLEAVED_TRUSTCKTYPE);
    avi.frames_offset = Offset(capture);
    WriteZeros(capture, 2);
    SCR_CaptureVideo_RIFF_Write32(capture, capture.sound_rate ? 2 : 1);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    SCR_CaptureVideo_RIFF_Write32(capture, capture.width);
    SCR_CaptureVideo_RIFF_Write32(capture, capture.height);
    WriteZeros(capture, 4);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

// An empty super index; returns the offsets of its entries-in-use field and of its first entry.
std::pair<int64_t, int64_t> WriteSuperIndex(capturevideostate_t& capture, const char* chunk_code)
{
    SCR_CaptureVideo_RIFF_Push(capture, "indx", nullptr, SIZE_LATER);
    // Four 32-bit words per record, which is also the factor in the zeros written below.
    Write16(capture, 4);
    Write8(capture, 0);
    Write8(capture, 0);
    const int64_t count_offset = Offset(capture);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    WriteCode(capture, chunk_code);
    WriteZeros(capture, 3);
    const int64_t entries_offset = Offset(capture);
    // Reserves the room now, because a file cannot grow in the middle once data follows.
    WriteZeros(capture, SUPER_INDEX_ENTRIES * 4);
    SCR_CaptureVideo_RIFF_Pop(capture);
    return {count_offset, entries_offset};
}

// Writes the 56 bytes shared by both kinds of stream and returns in `length_offset` where the
// length goes at the end. That length counts pictures for video and stereo pairs for sound.
// Without a handler the field holds 1.
void WriteStreamHeader(capturevideostate_t& capture, const char* type, const char* handler, fraction_t rate,
                       int buffer_size, int sample_size, int right, int bottom, int64_t& length_offset)
{
    SCR_CaptureVideo_RIFF_Push(capture, "strh", nullptr, 56);
    WriteCode(capture, type);
    if (handler)
        WriteCode(capture, handler);
    else
        SCR_CaptureVideo_RIFF_Write32(capture, 1);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    Write16(capture, 0);
    Write16(capture, 0);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    // The denominator comes first: 30 pictures a second are written as 1, then 30.
    SCR_CaptureVideo_RIFF_Write32(capture, rate.denominator);
    SCR_CaptureVideo_RIFF_Write32(capture, rate.numerator);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    length_offset = Offset(capture);
    SCR_CaptureVideo_RIFF_Write32(capture, UNKNOWN_LENGTH);
    SCR_CaptureVideo_RIFF_Write32(capture, buffer_size);
    SCR_CaptureVideo_RIFF_Write32(capture, 0);
    SCR_CaptureVideo_RIFF_Write32(capture, sample_size);
    for (const int edge : {0, 0, right, bottom})
        Write16(capture, edge);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

void WriteVideoProperties(capturevideostate_t& capture)
{
    const double fps = capture.frame_rate / capture.frame_step;
    const fraction_t aspect = COM_ApproximateFraction(capture.window_aspect, 1000);
    SCR_CaptureVideo_RIFF_Push(capture, "vprp", nullptr, 68);
    WriteZeros(capture, 2);
    // Whole pictures a second, rounded down: 29.97 is written as 29. The stream header carries the
    // finer fraction.
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(int(fps)));
    SCR_CaptureVideo_RIFF_Write32(capture, capture.width);
    SCR_CaptureVideo_RIFF_Write32(capture, capture.height);
    // Two 16-bit halves, width over height: a 4:3 window gives 0x00040003. It is the window's
    // shape, which may differ from width to height in pixels.
    SCR_CaptureVideo_RIFF_Write32(capture, uint32_t(aspect.numerator) << 16 | uint32_t(aspect.denominator));
    SCR_CaptureVideo_RIFF_Write32(capture, capture.width);
    SCR_CaptureVideo_RIFF_Write32(capture, capture.height);
    SCR_CaptureVideo_RIFF_Write32(capture, 1);
    for (const int field : {capture.height, capture.width, capture.height, capture.width})
        SCR_CaptureVideo_RIFF_Write32(capture, field);
    WriteZeros(capture, 4);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

void WriteVideoStreamList(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    const int frame_size = FrameSize(capture);
    PushLater(capture, "LIST", "strl", VIDEO_STRL - LIST_HEADER);
    WriteStreamHeader(capture, "vids", "I420", COM_ApproximateFraction(capture.frame_rate / capture.frame_step, 1000),
                      frame_size, 0, capture.width, capture.height, avi.video_length_offset);

    SCR_CaptureVideo_RIFF_Push(capture, "strf", nullptr, 40);
    for (const int field : {40, capture.width, capture.height})
        SCR_CaptureVideo_RIFF_Write32(capture, field);
    Write16(capture, 3);
    // Bits per pixel over the three planes: 8 for luma and 2 for each chroma plane at a quarter of
    // the pixels.
    Write16(capture, 12);
    WriteCode(capture, "I420");
    SCR_CaptureVideo_RIFF_Write32(capture, frame_size);
    WriteZeros(capture, 4);
    SCR_CaptureVideo_RIFF_Pop(capture);

    if (avi.seekable)
        std::tie(avi.video_super_count_offset, avi.video_super_entries_offset) = WriteSuperIndex(capture, "00dc");
    WriteVideoProperties(capture);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

void WriteSoundStreamList(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    const int rate = capture.sound_rate;
    PushLater(capture, "LIST", "strl", SOUND_STRL - LIST_HEADER);
    // The suggested buffer, rate * 2 bytes, is half a second of sound at 4 bytes a pair; at 48000
    // Hz it is 96,000 bytes.
    WriteStreamHeader(capture, "auds", nullptr, {rate, 1}, rate * 2, 4, 0, 0, avi.audio_length_offset);

    SCR_CaptureVideo_RIFF_Push(capture, "strf", nullptr, 18);
    Write16(capture, 1);
    Write16(capture, 2);
    SCR_CaptureVideo_RIFF_Write32(capture, rate);
    SCR_CaptureVideo_RIFF_Write32(capture, rate * 4);
    Write16(capture, 4);
    Write16(capture, 16);
    Write16(capture, 0);
    SCR_CaptureVideo_RIFF_Pop(capture);

    if (avi.seekable)
        std::tie(avi.audio_super_count_offset, avi.audio_super_entries_offset) = WriteSuperIndex(capture, "01wb");
    SCR_CaptureVideo_RIFF_Pop(capture);
}

void WriteExtendedHeader(capturevideostate_t& capture)
{
    SCR_CaptureVideo_RIFF_Push(capture, "LIST", "odml", ODML_LIST - LIST_HEADER);
    SCR_CaptureVideo_RIFF_Push(capture, "dmlh", nullptr, 4);
    Avi(capture).odml_frames_offset = Offset(capture);
    SCR_CaptureVideo_RIFF_Write32(capture, UNKNOWN_LENGTH);
    SCR_CaptureVideo_RIFF_Pop(capture);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

// The name of the program, with its terminator.
void WriteInfoList(capturevideostate_t& capture)
{
    const std::string_view text = engineversion.view();
    const int length = int(text.size()) + 1;
    SCR_CaptureVideo_RIFF_Push(capture, "LIST", "INFO", 8 + length + (length & 1));
    SCR_CaptureVideo_RIFF_Push(capture, "ISFT", nullptr, length);
    SCR_CaptureVideo_RIFF_Flush(capture);
    const uint8_t zero = 0;
    WriteRaw(capture, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    WriteRaw(capture, {&zero, 1});
    SCR_CaptureVideo_RIFF_Pop(capture);
    SCR_CaptureVideo_RIFF_Pop(capture);
}

int InfoListSize()
{
    // A name of 10 characters gives 11 with the terminator and one byte of padding, so the list
    // takes 12 + 8 + 12 = 32 bytes.
    const int length = int(engineversion.view().size()) + 1;
    return LIST_HEADER + 8 + length + (length & 1);
}

// Writes everything ahead of the data. The exact sizes are the sums of what the functions below
// write: 300 bytes for the header list without sound, 402 with it. A change to one of those chunks
// needs the same change in its size constant.
void WriteHeaders(capturevideostate_t& capture)
{
    avi_writer_t& avi = Avi(capture);
    const bool sound = capture.sound_rate != 0;
    const int header_list = LIST_HEADER + AVIH_CHUNK + VIDEO_STRL + (sound ? SOUND_STRL : 0) + ODML_LIST;
    PushLater(capture, "RIFF", "AVI ", header_list + InfoListSize() + LIST_HEADER);
    PushLater(capture, "LIST", "hdrl", header_list - LIST_HEADER);
    WriteMainHeader(capture);
    WriteVideoStreamList(capture);
    if (sound)
        WriteSoundStreamList(capture);
    WriteExtendedHeader(capture);
    SCR_CaptureVideo_RIFF_Pop(capture);
    WriteInfoList(capture);

    PushLater(capture, "LIST", "movi", 0);
    // Level 1 is the "movi" list, and its content begins with the "movi" code, the point that
    // index offsets count from.
    avi.movi_base = avi.stack_start[1];
    SCR_CaptureVideo_RIFF_Flush(capture);
    if (avi.stack_level != 2) {
        Sys_Error("SCR_CaptureVideo_BeginVideo: broken AVI writing code (stack level is %i (should be 2) at end of "
                  "headers)\n",
                  avi.stack_level);
    }
    // In a pipe the first RIFF ends here with an empty "movi" list, and the data follows in RIFFs
    // of its own. Otherwise both chunks stay open for WriteDataChunk.
    if (!avi.seekable) {
        SCR_CaptureVideo_RIFF_Pop(capture);
        SCR_CaptureVideo_RIFF_Pop(capture);
    }
}

} // namespace

// Returns false, with no hooks set and no writer made, when the file cannot be opened. An error
// while writing the headers still returns true and leaves write_error set, which ends the
// recording after its next picture.
bool SCR_CaptureVideo_Avi_BeginVideo(capturevideostate_t& capture)
{
    if (!SCR_CaptureVideo_OpenFile(capture, capturevideo_format_t::avi, "avi"))
        return false;
    capture.end_hook = SCR_CaptureVideo_Avi_EndVideo;
    capture.video_hook = SCR_CaptureVideo_Avi_VideoFrames;
    capture.sound_hook = SCR_CaptureVideo_Avi_SoundFrame;

    // Mem_Alloc gives plain memory, so the constructor is run in place to set the defaults and tie
    // the buffers to their pool.
    avi_writer_t* avi = new (Mem_Alloc(tempmempool, sizeof(avi_writer_t))) avi_writer_t();
    capture.writer = avi;
    // A seek to the start of the new file changes nothing but shows whether it can be positioned.
    // It must come before the headers, whose sizes depend on the answer.
    avi->seekable = FS_Seek(capture.file, 0);
    avi->picture.resize(size_t(FrameSize(capture)));
    WriteHeaders(capture);
    return true;
}
