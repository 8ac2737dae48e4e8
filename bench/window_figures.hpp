#pragma once
// The window's figures that hold on Linux and under Wine alike, measured the same way on both:
// the window on a line in memory (the test's far end, or the simulated radio pacing its line).
#include <string>

struct Ratios {
  double median = 0, worst = 0;
};

// From an answer's last byte on the line to HandleResponse having shown it, over the package gap
// at 9600 (50 ms), for 200 answers; with the trace window open and recording when traced.
Ratios AnswerPath(bool traced);

// The window's read of channels 1 to 16 (读取 of the first frequency group) from the simulated
// radio, which answers after each request's line time and sends a byte every 10 bit times, in ms.
double ReadSixteenMs(int baud);

// Both as lines of text, the platform's name in front.
void PrintWindowFigures(const std::string& platform);
