#include "ui/form1.h"

void Form1::Timer1_Timer() {}

void Form1::AnimIcon() {}
