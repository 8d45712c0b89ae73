import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { SettingsProvider, useUserSettings } from '../settings/user-settings';
import { SettingsMenu } from './settings-menu';

const DELAY_KEY = 'settings.modalAutoCloseMs';
const CURRENCY_KEY = 'settings.displayCurrency';

function CurrentDelay() {
  const { autoCloseMs, updateAutoClose } = useUserSettings();
  return (
    <>
      <output aria-label="задержка">{autoCloseMs}</output>
      <button type="button" onClick={() => updateAutoClose(60000)}>
        минута
      </button>
    </>
  );
}

function renderMenu() {
  const user = userEvent.setup();
  render(
    <SettingsProvider>
      <p>снаружи</p>
      <SettingsMenu />
      <CurrentDelay />
    </SettingsProvider>,
  );
  return user;
}

const toggle = () => screen.getByRole('button', { name: 'Настройки' });
const panel = () => screen.queryByRole('dialog', { name: 'Параметры' });
const slider = () => screen.getByRole('slider', { name: 'Автозакрытие' });
const select = () => screen.getByRole('combobox', { name: 'Валюта' });
const delay = () => Number(screen.getByLabelText('задержка').textContent);

function moveSlider(seconds: number) {
  fireEvent.change(slider(), { target: { value: String(seconds) } });
}

describe('SettingsMenu', () => {
  it('opens with the defaults when nothing is stored', async () => {
    const user = renderMenu();
    expect(panel()).toBeNull();
    expect(toggle()).toHaveClass('bg-white border-slate-200 text-slate-600 hover:bg-slate-50');
    await user.click(toggle());
    expect(panel()).toBeInTheDocument();
    expect(toggle()).toHaveClass('bg-slate-100 border-slate-300 text-slate-900');
    expect(slider()).toHaveValue('30');
    expect(slider()).toHaveAttribute('min', '5');
    expect(slider()).toHaveAttribute('max', '120');
    expect(screen.getByText('30с')).toBeInTheDocument();
    expect(select()).toHaveValue('RUB');
    const groups = [...select().querySelectorAll('optgroup')].map((group) => [
      group.label,
      [...group.querySelectorAll('option')].map((option) => option.value),
    ]);
    expect(groups[0]).toEqual(['Популярные', ['RUB', 'USD', 'UZS', 'KZT']]);
    expect(groups[1]?.[0]).toBe('Остальные');
    expect(groups[1]?.[1]).toHaveLength(27);
  });

  it.each<[string, string, number]>([
    ['2500', '2.5с', 3000],
    ['400', '0.4с', 1000],
    ['45000', '45с', 45000],
  ])('with a stored delay of %s shows %s and saves %i without the slider moving', async (stored, label, saved) => {
    localStorage.setItem(DELAY_KEY, stored);
    const user = renderMenu();
    expect(delay()).toBe(Number(stored));
    await user.click(toggle());
    expect(screen.getByText(label)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(localStorage.getItem(DELAY_KEY)).toBe(String(saved));
    expect(delay()).toBe(saved);
    expect(panel()).toBeNull();
  });

  it('keeps an unsaved slider value when closed with the x and stores nothing', async () => {
    const user = renderMenu();
    await user.click(toggle());
    moveSlider(45);
    expect(screen.getByText('45с')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(panel()).toBeNull();
    expect(localStorage.getItem(DELAY_KEY)).toBeNull();
    expect(delay()).toBe(30000);
    await user.click(toggle());
    expect(slider()).toHaveValue('45');
    expect(screen.getByText('45с')).toBeInTheDocument();
  });

  it.each<[string, boolean]>([
    ['open', true],
    ['closed', false],
  ])('starts the slider again from a delay stored elsewhere while the panel is %s', async (_label, open) => {
    const user = renderMenu();
    await user.click(toggle());
    moveSlider(45);
    if (!open) await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    // A click alone, without the press that closes the panel.
    fireEvent.click(screen.getByRole('button', { name: 'минута' }));
    if (!open) await user.click(toggle());
    expect(slider()).toHaveValue('60');
    expect(screen.getByText('60с')).toBeInTheDocument();
  });

  it('stores a chosen currency at once and stays open', async () => {
    const user = renderMenu();
    await user.click(toggle());
    await user.selectOptions(select(), 'KZT');
    expect(localStorage.getItem(CURRENCY_KEY)).toBe('KZT');
    expect(panel()).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Закрыть' }));
    await user.click(toggle());
    expect(select()).toHaveValue('KZT');
  });

  it('resets both settings, also when nothing was changed, and closes', async () => {
    const user = renderMenu();
    await user.click(toggle());
    await user.click(screen.getByRole('button', { name: 'Сброс' }));
    expect([localStorage.getItem(DELAY_KEY), localStorage.getItem(CURRENCY_KEY)]).toEqual(['30000', 'RUB']);
    expect(panel()).toBeNull();

    await user.click(toggle());
    moveSlider(90);
    await user.selectOptions(select(), 'EUR');
    await user.click(screen.getByRole('button', { name: 'Сброс' }));
    expect([localStorage.getItem(DELAY_KEY), localStorage.getItem(CURRENCY_KEY)]).toEqual(['30000', 'RUB']);
    await user.click(toggle());
    expect(slider()).toHaveValue('30');
    expect(select()).toHaveValue('RUB');
  });

  it('closes on a press outside, and a press on the toggle closes it through the toggle', async () => {
    const user = renderMenu();
    await user.click(toggle());
    await user.click(slider());
    expect(panel()).toBeInTheDocument();
    await user.click(screen.getByText('снаружи'));
    expect(panel()).toBeNull();
    await user.click(toggle());
    await user.click(toggle());
    expect(panel()).toBeNull();
  });
});
