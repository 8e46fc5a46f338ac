#include "ui/form1.h"

void Form1::Timer2_Timer() {}

void Form1::Opros() {}

void Form1::NahOpros() {}

void Form1::ChannelReaction(Integer) {}
