// The camera_* and view_* built-ins (47), registered in their order.
#pragma once

void InitCameraFunctions();
