#pragma once

// The online services a translation job can use. The values are the option
// numbers the menus were designed with; Baidu+Google has no job of its own yet.
enum class TTranslateService { Baidu = 1, Google = 2, BaiduAndGoogle = 3 };
