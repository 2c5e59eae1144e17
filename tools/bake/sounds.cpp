// A small synthesiser, played from the texts under sample/sounds. Their statements are described there.
#include "bake/bake.h"
#include "writers/media.h"

#include <map>

namespace tools {
namespace {

constexpr int RATE = 22050;
// A few minutes of sound at most: beyond that a slip of the keyboard would take the memory, or the time, of the bake.
constexpr double MAX_SECONDS = 300;
// At the default beat of a tenth of a second, as long as the longest sound.
constexpr double MAX_REPEATS = 3000;

// The option's value; throws when it is past `limit`.
double BoundedNumber(const keys_t& options, std::string_view key, double fallback, double limit, std::string_view unit)
{
    const double value = options.number(key, fallback);
    if (value > limit)
        throw std::runtime_error(std::string(key) + "=" + options.text(key) + " is more than " +
                                 FormatNumbers({limit}) + " " + std::string(unit));
    return value;
}

// A length of time in a note, from 0 to the longest sound: one below 0 would make the note's count of samples negative.
double Duration(const keys_t& options, std::string_view key, double fallback)
{
    const double seconds = BoundedNumber(options, key, fallback, MAX_SECONDS, "seconds");
    if (!(seconds >= 0))
        throw std::runtime_error(std::string(key) + "=" + options.text(key) + " is less than 0 seconds");
    return seconds;
}

// The option's value, which may be any number but an infinite one: an infinite volume or drive would make every
// sample of the sound a number that no file can hold.
double FiniteNumber(const keys_t& options, std::string_view key, double fallback)
{
    const double value = options.number(key, fallback);
    if (!std::isfinite(value))
        throw std::runtime_error(std::string(key) + "=" + options.text(key) + " is not a finite number");
    return value;
}

using samples_t = std::vector<float>;

enum class wave_t { sine, saw, bell, noise };

// Lets through what lies near, or below, a frequency.
struct filter_t {
    double low = 0, band = 0;

    double step(double input, double hertz, double damping)
    {
        const double rate = std::min(FULL_TURN * hertz / RATE, 1.0);
        low += rate * band;
        band += rate * (input - low - damping * band);
        return damping < 1 ? band * damping * 2 : low;
    }
};

double Oscillate(wave_t wave, double phase, double fade, int noise_seed)
{
    switch (wave) {
    case wave_t::sine: return std::sin(FULL_TURN * phase);
    case wave_t::saw: return 2 * Fraction(phase) - 1;
    case wave_t::noise: return 2 * Chance(noise_seed, 60) - 1;
    case wave_t::bell: return std::sin(FULL_TURN * phase + 1.6 * fade * std::sin(FULL_TURN * phase * 2.76));
    }
    return 0;
}

// A loop has no ends of its own: it may begin anywhere on its circle. It begins where it crosses zero in its quietest
// few milliseconds, so that it starts from silence without a click; its seam is then as smooth as any other step.
void StartAtAQuietCrossing(samples_t& samples)
{
    const size_t count = samples.size(), window = std::min<size_t>(RATE / 200, count);
    const auto level = [&](size_t i) { return double(std::abs(samples[i % count])); };
    double loudness = 0; // of the window that begins at `i`
    for (size_t i = 0; i < window; i++)
        loudness += level(i);
    std::optional<size_t> best;
    double quietest = 0;
    for (size_t i = 0; i < count; loudness += level(i + window) - level(i), i++) {
        const float before = samples[(i + count - 1) % count], here = samples[i];
        if ((before < 0) != (here < 0) && (!best || loudness < quietest)) {
            best = std::abs(before) < std::abs(here) ? (i + count - 1) % count : i;
            quietest = loudness;
        }
    }
    if (best)
        std::rotate(samples.begin(), samples.begin() + std::ptrdiff_t(*best), samples.end());
}

class track_t {
public:
    track_t(const std::string& name, const keys_t& options, int line)
        : name(name), line(line), options(options), loops(options.number("loop") != 0),
          samples(size_t(std::max(0.01, BoundedNumber(options, "length", 0.5, MAX_SECONDS, "seconds")) * RATE))
    {
        // Read when the sound is finished, but told here, at the line of its file.
        FiniteNumber(options, "volume", 0.8);
        FiniteNumber(options, "echo", 0);
        if (FiniteNumber(options, "drive", 0.5) == 0) // the shaping divides by it
            throw std::runtime_error("drive=" + options.text("drive") +
                                     " is no drive: a drive is a number other than 0");
    }

    void add_voice(wave_t wave, double pitch, double end_pitch, const keys_t& voice)
    {
        voices++;
        std::vector<std::string> notes = {"0"};
        if (const std::vector<statement_t> listed = ReadStatements(voice.text("notes")); !listed.empty())
            notes = listed[0].words;
        const double repeats = BoundedNumber(voice, "repeat", 1, MAX_REPEATS, "times");
        // Bounded, so that every note starts at a count of samples that a size_t holds; one that would start before
        // the sound starts with it.
        const double at = BoundedNumber(voice, "at", 0, MAX_SECONDS, "seconds");
        const double beat = BoundedNumber(voice, "beat", 0.1, MAX_SECONDS, "seconds");
        const double scatter = BoundedNumber(voice, "scatter", 0, MAX_REPEATS, "beats");
        for (size_t i = 0; i < notes.size() * repeats; i++) {
            const std::string& note = notes[i % notes.size()];
            const double start = at + beat * (i + scatter * Chance(int(i), 61));
            if (const double ratio = std::exp2(std::atof(note.c_str()) / 12); note != ".")
                add_note(wave, pitch * ratio, end_pitch * ratio, start, voice);
        }
    }

    archive_entry_t finish()
    {
        if (voices == 0) // the game would play silence
            throw std::runtime_error(std::to_string(line) + ": the sound \"" + name +
                                     "\" has no voices: a line such as \"bell 880\" follows its file");
        add_echo(options.number("echo"));
        float peak = 1e-6f;
        for (const float sample : samples)
            peak = std::max(peak, std::abs(sample));
        const double drive = options.number("drive", 0.5), gain = options.number("volume", 0.8) / std::tanh(drive);
        for (size_t i = 0; i < samples.size(); i++) {
            const double tail = loops ? 1 : std::min(1.0, (samples.size() - i) / (0.15 * samples.size()));
            samples[i] = float(std::tanh(samples[i] / peak * drive) * gain * tail);
        }
        if (loops)
            StartAtAQuietCrossing(samples);
        const recording_t sound = {
            .samples = samples, .rate = RATE, .loop_start = loops ? std::optional(0) : std::nullopt};
        return {name, name.ends_with(".ogg") ? WriteOggVorbis(sound) : WriteWAV(sound)};
    }

private:
    // In a loop, what rings past the end is heard at the start.
    void add_note(wave_t wave, double pitch, double end_pitch, double start, const keys_t& voice)
    {
        // A note of a loop rings round it for as long as it lasts, so its length is bounded like the sound's.
        const double attack = Duration(voice, "attack", 0.002), hold = Duration(voice, "hold", 0),
                     decay = Duration(voice, "decay", 0.2);
        const double volume = FiniteNumber(voice, "volume", 1), damping = FiniteNumber(voice, "damping", 1),
                     cutoff = FiniteNumber(voice, "cutoff", 0);
        const xyz_t wobble = voice.vector("wobble");
        const size_t first = size_t(std::max(0.0, start) * RATE), count = size_t((attack + hold + decay) * RATE);
        const double glide = std::pow(end_pitch / pitch, 1.0 / count);
        filter_t filter;
        double phase = 0;
        for (size_t i = 0; i < count && (loops || first + i < samples.size()); i++, pitch *= glide) {
            const double time = double(i) / RATE, fade = std::min(1.0, 1 - (time - attack - hold) / decay);
            const double hertz = wobble.y > 0 ? pitch * (1 + wobble.y * std::sin(FULL_TURN * wobble.x * time)) : pitch;
            phase += hertz / RATE;
            double value = Oscillate(wave, phase, fade, int(first * 7 + i));
            if (wave == wave_t::noise || cutoff > 0)
                value = filter.step(value, wave == wave_t::noise ? hertz : cutoff, damping);
            samples[(first + i) % samples.size()] +=
                float(value * volume * std::min(1.0, time / attack) * fade * fade * fade);
        }
    }

    // A stone hall: a few delays that feed themselves. A loop goes round twice, so that its echoes join up too.
    void add_echo(double amount)
    {
        const samples_t dry = samples;
        for (const size_t delay : {1013, 1459, 2111, 2833}) {
            samples_t line(delay);
            double dull = 0;
            for (size_t i = 0, end = dry.size() * (loops ? 2 : 1); amount > 0 && i < end; i++) {
                dull += 0.45 * (line[i % delay] - dull);
                line[i % delay] = float(dry[i % dry.size()] + dull * 0.68 + 1e-12); // the offset keeps denormals away
                if (i + dry.size() >= end)
                    samples[i % dry.size()] += float(dull * amount / 2);
            }
        }
    }

    std::string name;
    int line; // of its file statement
    keys_t options;
    bool loops;
    int voices = 0;
    samples_t samples;
};

files_t Synthesise(std::string_view source)
{
    constexpr std::string_view WAVES[] = {"sine", "saw", "bell", "noise"};
    constexpr std::string_view FILE_OPTIONS[] = {"length", "volume", "drive", "echo", "loop"};
    constexpr std::string_view VOICE_OPTIONS[] = {"at",      "attack", "hold",  "decay", "volume", "cutoff",
                                                  "damping", "wobble", "notes", "beat",  "repeat", "scatter"};
    std::vector<track_t> tracks;
    std::map<std::string, int> written_at; // the line of each file's statement
    RunStatements(source, [&](words_t& words, const keys_t& options, int line) {
        const std::string& keyword = words.word();
        const auto wave = std::find(std::begin(WAVES), std::end(WAVES), keyword);
        if (keyword == "file") {
            options.only(FILE_OPTIONS);
            const std::string& name = words.word();
            if (!name.ends_with(".wav") && !name.ends_with(".ogg"))
                throw std::runtime_error("a sound is written as a .wav or an .ogg file, not \"" + name + "\"");
            // The bake writes it under the game directory, and removes it from there once no source names it.
            if (const path_t path(name); path.is_absolute() || std::ranges::count(path, "..") > 0)
                throw std::runtime_error("a sound is written inside the game directory, not at \"" + name + "\"");
            if (const auto [first, is_new] = written_at.try_emplace(name, line); !is_new)
                throw std::runtime_error("the sound \"" + name + "\" is written already, at line " +
                                         std::to_string(first->second));
            tracks.emplace_back(name, options, line);
        } else if (wave != std::end(WAVES) && !tracks.empty()) {
            options.only(VOICE_OPTIONS);
            const double pitch = std::max(1.0, words.number());
            const double end_pitch = words.rest.empty() ? pitch : std::max(1.0, words.number());
            tracks.back().add_voice(wave_t(wave - WAVES), pitch, end_pitch, options);
        } else {
            throw std::runtime_error("expected a file, or a voice of one");
        }
    });
    files_t files;
    for (track_t& track : tracks)
        files.push_back(track.finish());
    return files;
}

} // namespace

files_t BakeSounds(const path_t& source)
{
    return ParseSource(source, Synthesise);
}

} // namespace tools
