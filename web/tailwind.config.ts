import type { Config } from 'tailwindcss';
import defaultTheme from 'tailwindcss/defaultTheme';

export default {
  content: {
    relative: true,
    files: ['./index.html', './src/**/*.{ts,tsx}', '!./src/**/*.test.{ts,tsx}'],
  },
  theme: {
    // The station's window is 800 px wide by default; one step at 768 px is all the page needs.
    screens: { md: '768px' },
    extend: {
      colors: {
        brand: {
          50: '#f2f0fd',
          100: '#e8e4fc',
          200: '#d3cbf9',
          300: '#b2a5f3',
          500: '#664bd7',
          600: '#573bbc',
          700: '#4b329f',
          900: '#36266a',
        },
      },
      fontFamily: {
        sans: ['"Inter"', ...defaultTheme.fontFamily.sans],
      },
    },
  },
} satisfies Config;
