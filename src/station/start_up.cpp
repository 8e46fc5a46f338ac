#include "ui/form1.h"

void Form1::Command2_Click() {}

void Form1::Activaciya() {}
