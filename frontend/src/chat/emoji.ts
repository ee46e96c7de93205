// What the composer's two pickers offer.

export interface EmojiTab {
  label: string;
  icon: string;
  emoji: readonly string[];
}

const list = (s: string): readonly string[] => s.split(' ');

export const EMOJI_TABS: readonly EmojiTab[] = [
  {
    label: 'Smileys & People',
    icon: '😊',
    emoji: list(
      '😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😋 😛 😜 🤪 🤗 🤭 🤫 🤔 🤐 🤨 😐 😑 😶 😏 😒 🙄 😬 😌 😔 😪 😴 😷 🤒 🤕 🥵 🥶 😎 🤓 🧐 😕 😟 🙁 😮 😲 😳 🥺 😢 😭 😱 😖 😞 😓 😩 👍 👎 👌 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ ✋ 🤚 🖐️ 🖖 👋 👏 🙌 👐 🤲 🤝 🙏',
    ),
  },
  {
    label: 'Work & Objects',
    icon: '💼',
    emoji: list(
      '💼 📁 📂 🗂️ 📅 📆 🗓️ 📇 📈 📉 📊 📋 📌 📍 📎 🖇️ 📏 📐 ✂️ 🗃️ 🗄️ 🗑️ 🔒 🔓 🔑 🗝️ 🔨 ⚖️ 🧰 🔧 ⚙️ 💻 🖥️ 🖨️ ⌨️ 🖱️ 📱 📞 ☎️ 📧 ✉️ 📨 📤 📥 📦 📝 ✏️ 🖊️',
    ),
  },
  {
    label: 'Symbols',
    icon: '✅',
    emoji: list(
      '✅ ☑️ ✔️ ❌ ➕ ➖ ❗ ❓ ⚠️ 🚫 💯 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ ❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💔 💕 💞 💓 💗 💖 💘 🎉 🎊 🎈 🎁 🏆 🥇 🥈 🥉 ⭐ 🌟 ✨ 🔥 💥 🎯',
    ),
  },
  {
    label: 'Food & Travel',
    icon: '☕',
    emoji: list(
      '☕ 🍵 🥤 🧃 🍺 🍷 🍕 🍔 🍟 🌭 🥪 🌮 🌯 🥗 🍝 🍜 🍣 🍩 🍪 🎂 🍰 🍎 🍌 🍇 🚗 🚕 🚌 🚓 🚑 ✈️ 🚆 🚲 🏠 🏢 🏛️ 🌉',
    ),
  },
];

export const STICKERS: readonly { glyph: string; label: string }[] = [
  { glyph: '👍', label: 'Nice work' },
  { glyph: '👏', label: 'Well done' },
  { glyph: '🎉', label: 'Celebrate' },
  { glyph: '🚀', label: "Let's go" },
  { glyph: '🔥', label: 'On fire' },
  { glyph: '💯', label: 'Nailed it' },
  { glyph: '🙏', label: 'Thank you' },
  { glyph: '🤝', label: 'Deal' },
  { glyph: '🏆', label: 'Winner' },
  { glyph: '✅', label: 'Done' },
  { glyph: '🤔', label: 'Thinking' },
  { glyph: '👀', label: 'Watching' },
  { glyph: '☕', label: 'Coffee break' },
  { glyph: '😂', label: 'So funny' },
  { glyph: '🤯', label: 'Mind blown' },
  { glyph: '❤️', label: 'Love it' },
  { glyph: '🌟', label: 'Great' },
  { glyph: '⚖️', label: 'Justice' },
  { glyph: '💼', label: 'On the case' },
  { glyph: '📞', label: 'Call me' },
];
