#include "ui/form1.h"

void Form1::Command4_Click(Integer) {}

void Form1::CommandOnOff(Integer&) {}
