#pragma once

// The palette colour a value is shown in, named by what it says; the widget
// kit maps each to the theme's colour.
enum class Tone { Primary, Success, Warning, Danger, Accent, Muted };
