// Runs before the page is drawn, so a dark theme does not flash light first.
try {
  if (window.localStorage.getItem('qrv_theme') === 'dark') {
    document.documentElement.classList.add('dark');
    document.documentElement.setAttribute('data-mantine-color-scheme', 'dark');
  }
} catch (e) {
  // Storage that cannot be read leaves the light theme.
}
