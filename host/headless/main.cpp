// The headless host program; see headless.h and the README for what it runs.
#include "headless.h"

int main(int argc, char** argv)
{
  return headless::Run(argc, argv);
}
