// Class-name joining for the page's Tailwind markup: later utilities win over earlier ones of the same property.
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
