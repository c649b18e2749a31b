// Everything a program built on the component library includes.
#pragma once

#include "Application.h"
#include "Bitmap.h"
#include "Controls.h"
#include "Events.h"
#include "Form.h"
#include "Graphics.h"
#include "Menus.h"
#include "Messages.h"
#include "Resources.h"
#include "Timer.h"
