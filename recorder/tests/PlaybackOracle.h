#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Checks of played and converted media against outside tools and plain maths.

// Everything a shell command writes to its standard output.
inline std::vector<uint8_t> CommandOutput(const std::string& command)
{
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

inline std::string CommandText(const std::string& command)
{
    const std::vector<uint8_t> out = CommandOutput(command);
    return std::string(out.begin(), out.end());
}

inline std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The share of a Hann-windowed segment's energy that lies within 6 Hz of each
// tone, and the signal-to-rest ratio in dB of all tones together.
struct ToneReport
{
    std::vector<double> shares;
    double snrDb = -1000;
};

inline ToneReport AnalyseTones(const std::vector<int16_t>& pcm, size_t from, size_t count, double rate,
                               const std::vector<double>& tones)
{
    ToneReport report;
    if (pcm.size() < from + count || count == 0)
        return report;
    std::vector<double> x(count);
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1));
        x[i] = w * pcm[from + i];
        total += x[i] * x[i];
    }
    // One-sided DFT energy of the bins near each tone (Parseval: the whole
    // spectrum sums to the segment's energy).
    const double binHz = rate / double(count);
    double toneSum = 0;
    for (double tone : tones) {
        double energy = 0;
        for (double f = tone - 6; f <= tone + 6; f += binHz) {
            const double k = std::round(f / binHz);
            double re = 0, im = 0;
            for (size_t i = 0; i < count; ++i) {
                const double a = 2 * M_PI * k * double(i) / double(count);
                re += x[i] * std::cos(a);
                im -= x[i] * std::sin(a);
            }
            energy += 2 * (re * re + im * im) / double(count);
        }
        report.shares.push_back(total > 0 ? energy / total : 0);
        toneSum += energy;
    }
    const double rest = std::max(total - toneSum, 1e-9);
    report.snrDb = 10 * std::log10(toneSum / rest);
    return report;
}

// PSNR in dB of two RGB24 pictures of the same size.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes)
{
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(bytes);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
